// Partition blocks standing in for malloc and friends; the 8-byte header in
// front of each block lets it be freed and resized by its address alone.
#include "base/partition_blocks.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/system.h"
#include "platform/thread.h"

namespace {

constexpr const char* kBlockName = "memory";
constexpr uint32_t kHeaderSize = 8;
// Addresses below this cannot carry a header in front of them.
constexpr uintptr_t kLowestBlockAddress = 9;
constexpr uint32_t kFirstFirmware = 5;
constexpr uint32_t kFirmwareCount = 2;
constexpr int32_t kAppTypeStep = 0x100;
constexpr int32_t kAppTypeCount = 3;
constexpr int32_t kModelCount = 9;

struct BlockHeader {
  int32_t id;
  uint32_t size;
};
static_assert(sizeof(BlockHeader) == kHeaderSize, "header is 8 bytes");

BlockHeader* HeaderOf(void* address) {
  return reinterpret_cast<BlockHeader*>(static_cast<uint8_t*>(address) - kHeaderSize);
}

bool IsBlockAddress(const void* address) {
  return reinterpret_cast<uintptr_t>(address) >= kLowestBlockAddress;
}

int32_t AllocIn(int32_t partition, uint32_t totalSize) {
  return sceKernelAllocPartitionMemory(partition, kBlockName, kMemoryLow, totalSize, nullptr);
}

// The caller's bytes of a new block, after its header; null for no block.
void* WithHeader(int32_t id, uint32_t size) {
  if (id < 0) return nullptr;
  BlockHeader* header = static_cast<BlockHeader*>(sceKernelGetBlockHeadAddr(id));
  header->id = id;
  header->size = size;
  return reinterpret_cast<uint8_t*>(header) + kHeaderSize;
}

}  // namespace

// Menu rows are the same on every model; model 0 has no partitions 8 to 11.
#define VISTREL_MENU_ROW \
  { 2, 5, 4, 1, 0, 0, 0 }
#define VISTREL_GAME_ROW0 \
  { 1, 2, 0, 0, 0, 0, 0 }
#define VISTREL_POPS_ROW0 \
  { 4, 1, 2, 0, 0, 0, 0 }
#define VISTREL_FW5_ROW \
  { 8, 10, 4, 1, 2, 0, 0 }
#define VISTREL_FW6_ROW \
  { 9, 11, 8, 4, 1, 2, 0 }
#define VISTREL_NINE(row) row, row, row, row, row, row, row, row, row
#define VISTREL_EIGHT(row) row, row, row, row, row, row, row, row

const int32_t PartitionTable[kPartitionTableRows][kPartitionRowLength] = {
    // Firmware 5: system menu, game, POPS, each for models 0 to 8.
    VISTREL_NINE(VISTREL_MENU_ROW),
    VISTREL_GAME_ROW0,
    VISTREL_EIGHT(VISTREL_FW5_ROW),
    VISTREL_POPS_ROW0,
    VISTREL_EIGHT(VISTREL_FW5_ROW),
    // Firmware 6, in the same order.
    VISTREL_NINE(VISTREL_MENU_ROW),
    VISTREL_GAME_ROW0,
    VISTREL_EIGHT(VISTREL_FW6_ROW),
    VISTREL_POPS_ROW0,
    VISTREL_EIGHT(VISTREL_FW6_ROW),
};

#undef VISTREL_MENU_ROW
#undef VISTREL_GAME_ROW0
#undef VISTREL_POPS_ROW0
#undef VISTREL_FW5_ROW
#undef VISTREL_FW6_ROW
#undef VISTREL_NINE
#undef VISTREL_EIGHT

const int32_t* PartitionList = nullptr;

int32_t SelectPartitions() {
  ThreadStatus status;
  std::memset(&status, 0, sizeof status);
  status.size = sizeof status;
  sceKernelReferThreadStatus(sceKernelGetThreadId(), &status);
  PartitionList = nullptr;
  if (status.attribute & kThreadAttrUser) return 0;

  uint32_t firmware = sceKernelDevkitVersion() >> 24;
  int32_t appType = sceKernelApplicationType();
  int32_t model = sceKernelGetModel();
  // Any other combination has no row: partition 2 alone.
  if (firmware < kFirstFirmware || firmware >= kFirstFirmware + kFirmwareCount) return 0;
  if (appType % kAppTypeStep != 0 || appType < kAppTypeStep ||
      appType > kAppTypeCount * kAppTypeStep)
    return 0;
  if (model < 0 || model >= kModelCount) return 0;

  int32_t row = ((static_cast<int32_t>(firmware - kFirstFirmware) * kAppTypeCount) +
                 (appType / kAppTypeStep - 1)) *
                    kModelCount +
                model;
  PartitionList = PartitionTable[row];
  return 1;
}

void* BlockAlloc(uint32_t size) {
  // A size this close to 2^32 would wrap and leave no room for the caller.
  if (size > UINT32_MAX - kHeaderSize) return nullptr;
  uint32_t totalSize = size + kHeaderSize;
  int32_t id = -1;
  if (PartitionList) {
    for (int32_t i = 0; i < kPartitionRowLength && PartitionList[i] != 0 && id < 0; ++i)
      id = AllocIn(PartitionList[i], totalSize);
  } else {
    id = AllocIn(kPartitionUser, totalSize);
  }
  return WithHeader(id, size);
}

int32_t IsApplicationPartition(int32_t partition) {
  return partition == kPartitionUser || partition == kPartitionUserVolatile ||
         partition == kPartitionUserExtra;
}

void* BlockAllocApart(uint32_t size) {
  if (size > UINT32_MAX - kHeaderSize || !PartitionList) return nullptr;
  int32_t id = -1;
  for (int32_t i = 0; i < kPartitionRowLength && PartitionList[i] != 0 && id < 0; ++i)
    if (!IsApplicationPartition(PartitionList[i]))
      id = AllocIn(PartitionList[i], size + kHeaderSize);
  return WithHeader(id, size);
}

void BlockFree(void* address) {
  if (!IsBlockAddress(address)) return;
  sceKernelFreePartitionMemory(HeaderOf(address)->id);
}

void* BlockCalloc(uint32_t count, uint32_t size) {
  uint64_t total = static_cast<uint64_t>(count) * size;
  if (total > UINT32_MAX) return nullptr;
  void* address = BlockAlloc(static_cast<uint32_t>(total));
  if (address) std::memset(address, 0, static_cast<size_t>(total));
  return address;
}

void* BlockRealloc(void* address, uint32_t size) {
  if (!IsBlockAddress(address)) return nullptr;
  uint32_t oldSize = HeaderOf(address)->size;
  void* moved = BlockAlloc(size);
  if (!moved) return nullptr;
  std::memcpy(moved, address, oldSize < size ? oldSize : size);
  BlockFree(address);
  return moved;
}
