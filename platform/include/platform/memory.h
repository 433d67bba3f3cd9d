// Partition memory services of the kernel's system memory manager. A block is
// named, comes from one partition and is released by its id.
#pragma once

#include <cstdint>

constexpr int32_t kMemoryLow = 0;  // allocation type: from the partition's low end

// Partition ids. Partitions 8 to 11 exist on every model with 64 MB, that is
// every model but 0; a kernel may refuse some of them, or serve 8 from 2's
// memory.
constexpr int32_t kPartitionKernel = 1;
constexpr int32_t kPartitionUser = 2;
constexpr int32_t kPartitionKernelVolatile = 4;
constexpr int32_t kPartitionUserVolatile = 5;
constexpr int32_t kPartitionExtraFirst = 8;
constexpr int32_t kPartitionUserExtra = 8;  // user memory: a game's, like 2
constexpr int32_t kPartitionExtraLast = 11;

extern "C" {

// Takes a block of size bytes; gives its id (0 or more). address is null.
int32_t sceKernelAllocPartitionMemory(int32_t partition, const char* name, int32_t type,
                                      uint32_t size, void* address);
// Gives the first byte of a block, or null for an unknown id.
void* sceKernelGetBlockHeadAddr(int32_t id);
// Releases a block.
int32_t sceKernelFreePartitionMemory(int32_t id);

}  // extern "C"
