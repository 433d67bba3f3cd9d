// Every byte of dynamic memory is a kernel partition block with an 8-byte
// header (block id, size asked for); these stand in for malloc and friends.
#pragma once

#include <cstdint>

constexpr int32_t kPartitionRowLength = 7;
constexpr int32_t kPartitionTableRows = 54;

extern const int32_t PartitionTable[kPartitionTableRows][kPartitionRowLength];
// The row of partitions to try in order; null until chosen (partition 2 alone).
extern const int32_t* PartitionList;

// Chooses PartitionList by firmware, application type and model; 1 when a
// row was chosen.
int32_t SelectPartitions();

void* BlockAlloc(uint32_t size);
void BlockFree(void* address);
void* BlockCalloc(uint32_t count, uint32_t size);
void* BlockRealloc(void* address, uint32_t size);
