// Partition memory of the simulated handheld: each partition with memory of
// its own is a host arena, blocks are taken first fit from its lowest address,
// and every byte no block holds is poisoned, so a use after release or past a
// block's end is caught. Which ids exist, and their sizes, are the kernel
// rules' (partition_rules.cpp); Scenario::partitionSizes replaces any size.

#include "sim/memory/partitions.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/memory.h"
#include "sim/memory/partition_rules.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Hands out blocks from per-partition arenas and keeps the books on them. Allocate asks the
// partition rules which memory serves an id, finds a gap, maps the arena if this is its first use
// and records the block in two maps: by id for lookups, and by offset within its partition for the
// gap search. Free must undo both entries. The public methods that touch these maps take the one
// mutex, while the private Arena relies on its caller holding it.
#define VISTREL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VISTREL_ASAN 1
#endif
#ifdef VISTREL_ASAN
#include <sanitizer/asan_interface.h>
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace sim {
namespace {

// Works in 64 bits so that sizes near the 32-bit limit do not wrap. 0, 1 and 256 give 256; 257
// gives 512. The minimum keeps empty blocks from sharing an offset, which is a key in
// blocksByOffset.
uint64_t SpanOf(uint32_t size) {
  const uint64_t rounded = (uint64_t{size} + Partitions::kAlignment - 1) / Partitions::kAlignment *
                           Partitions::kAlignment;
  return std::max<uint64_t>(rounded, Partitions::kAlignment);
}

}  // namespace

// Sets sizes without mapping anything. A custom size for an id that has no memory of its own is
// never looked up.
Partitions::Partitions(const Scenario& scenario)
    : rules_(scenario.kernelRules), model_(scenario.model) {
  for (const OwnPartition& entry : OwnPartitions(rules_, model_)) {
    auto custom = scenario.partitionSizes.find(entry.id);
    partitions_[entry.id].size =
        custom != scenario.partitionSizes.end() ? custom->second : entry.size;
  }
}

Partitions::~Partitions() {
  for (auto& [id, partition] : partitions_) {
    if (partition.arena == nullptr) continue;
    // The sanitizer's marks would otherwise outlive the mapping and hit its next user.
    UNPOISON(partition.arena, partition.size);
    munmap(partition.arena, partition.size);
  }
}

// Call with mutex_ held. A partition of size 0 or a failed mmap gives null, and a later call tries
// a failed mapping again.
uint8_t* Partitions::Arena(Partition& partition) {
  if (partition.arena == nullptr && partition.size > 0) {
    void* mapped = mmap(nullptr, partition.size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    partition.arena = static_cast<uint8_t*>(mapped);
    POISON(partition.arena, partition.size);
  }
  return partition.arena;
}

uint8_t* Partitions::ArenaBase(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = partitions_.find(id);
  return found == partitions_.end() ? nullptr : Arena(found->second);
}

PartitionStats Partitions::Stats(int32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  PartitionStats stats;
  stats.id = id;
  auto found = partitions_.find(id);
  if (found == partitions_.end()) return stats;
  stats.exists = true;
  stats.size = found->second.size;
  stats.currentBytes = found->second.currentBytes;
  stats.peakBytes = found->second.peakBytes;
  stats.blocks = static_cast<uint32_t>(found->second.blocksByOffset.size());
  return stats;
}

std::vector<int32_t> Partitions::Ids() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<int32_t> ids;
  for (const auto& [id, partition] : partitions_) ids.push_back(id);
  return ids;
}

int32_t Partitions::Allocate(int32_t asked, int32_t type, uint32_t size, bool userCaller) {
  const PartitionRule rule = PartitionRuleFor(rules_, model_, asked);
  // The checks run from the id to the caller to the type, so a request with several faults gets
  // the code of the first.
  if (rule.memory == 0) return rule.refusal;
  if (rule.kernelOnly && userCaller) return kernel_error::kNotPermitted;
  if (type != kMemoryLow) return kernel_error::kIllegalArgument;
  const int32_t id = rule.memory;
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = partitions_.find(id);
  if (found == partitions_.end()) return kernel_error::kIllegalPartition;
  Partition& partition = found->second;
  const uint64_t span = SpanOf(size);
  uint64_t offset = 0;
  // Offsets ascend and blocks do not overlap, so the subtraction cannot go below zero. With blocks
  // of span 256 at 0 and 512, a span of 256 moves past the first to 256, finds 512 - 256 large
  // enough and stops there.
  for (const auto& [taken, blockId] : partition.blocksByOffset) {
    if (taken - offset >= span) break;
    offset = taken + blocks_[blockId].span;
  }
  // Also covers the space after the last block, and comes before Arena so that a request that
  // cannot fit maps nothing.
  if (offset + span > partition.size) return kernel_error::kNoMemory;
  uint8_t* arena = Arena(partition);
  if (arena == nullptr) return kernel_error::kNoMemory;

  const int32_t blockId = nextBlockId_++;
  blocks_[blockId] = Block{id, offset, size, span};
  partition.blocksByOffset[offset] = blockId;
  // Counts the bytes asked for, not the span, so a partition can be full while currentBytes is
  // below its size.
  partition.currentBytes += size;
  partition.peakBytes = std::max(partition.peakBytes, partition.currentBytes);
  // Opens just the bytes asked for; the rest of the span stays poisoned and catches overruns. A
  // block of size 0 has an address but no usable byte.
  UNPOISON(arena + offset, size);
  return blockId;
}

void* Partitions::HeadAddress(int32_t blockId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = blocks_.find(blockId);
  if (found == blocks_.end()) return nullptr;
  // A recorded block implies a mapped arena, because Allocate records it after Arena succeeds.
  return partitions_.at(found->second.partition).arena + found->second.offset;
}

int32_t Partitions::PartitionOf(int32_t blockId) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = blocks_.find(blockId);
  return found == blocks_.end() ? 0 : found->second.partition;
}

int32_t Partitions::Free(int32_t blockId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = blocks_.find(blockId);
  if (found == blocks_.end()) return kernel_error::kUnknownBlock;
  // Copied because the erase below destroys the map's entry.
  const Block block = found->second;
  blocks_.erase(found);
  Partition& partition = partitions_.at(block.partition);
  partition.blocksByOffset.erase(block.offset);
  partition.currentBytes -= block.size;
  uint8_t* head = partition.arena + block.offset;
  // The whole span is opened first, or the memset would trip over the poisoned tail; it is closed
  // again once filled.
  UNPOISON(head, block.span);
  std::memset(head, kReleasedByte, block.span);
  POISON(head, block.span);
  return 0;
}

}  // namespace sim
