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

// 1 for a partition the running application allocates from: the user
// partition 2, the volatile partition 5 (the system menu's own, and the one a
// game may lock for itself), and 8, the games' extra memory, which a kernel
// may serve from 2 itself.
int32_t IsApplicationPartition(int32_t partition);

// As BlockAlloc, from the partitions of PartitionList that the application
// does not allocate from, in the row's order; null when none has room or no
// row was chosen. Freed with BlockFree.
void* BlockAllocApart(uint32_t size);
