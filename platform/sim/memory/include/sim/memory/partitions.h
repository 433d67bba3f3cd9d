// Partition memory: one host arena per partition, blocks from its low end.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"

namespace sim {

class Partitions {
 public:
  explicit Partitions(const Scenario& scenario);
  ~Partitions();
  Partitions(const Partitions&) = delete;
  Partitions& operator=(const Partitions&) = delete;

  // seam: one partition's use.
  PartitionStats Stats(int32_t id) const;
  // seam: the partitions that exist on the scenario's model, ascending.
  std::vector<int32_t> Ids() const;

  // seam: the partition's arena, mapped now if it was not yet; null when the
  // partition does not exist or cannot be mapped. It holds Stats(id).size bytes.
  uint8_t* ArenaBase(int32_t id);

  // The services, with the kernel's results under the scenario's kernel
  // rules; a block asked of an id served by another's memory is that one's.
  int32_t Allocate(int32_t partition, int32_t type, uint32_t size, bool userCaller = false);
  void* HeadAddress(int32_t blockId) const;
  // seam: the partition whose memory holds the block; 0 for an unknown id.
  int32_t PartitionOf(int32_t blockId) const;
  int32_t Free(int32_t blockId);

  // Head addresses are multiples of this; so are the spans blocks take.
  static constexpr uint32_t kAlignment = 256;
  // What a released block's bytes hold.
  static constexpr uint8_t kReleasedByte = 0xDB;

 private:
  struct Block {
    int32_t partition = 0;
    uint64_t offset = 0;  // from the arena's start
    uint32_t size = 0;    // as asked for
    uint64_t span = 0;    // taken from the arena: size rounded up, at least one alignment
  };
  struct Partition {
    uint32_t size = 0;
    uint8_t* arena = nullptr;  // mapped at the first allocation
    std::map<uint64_t, int32_t> blocksByOffset;
    uint64_t currentBytes = 0;
    uint64_t peakBytes = 0;
  };

  uint8_t* Arena(Partition& partition);

  const KernelRules rules_;
  const int32_t model_;
  mutable std::mutex mutex_;
  std::map<int32_t, Partition> partitions_;
  std::map<int32_t, Block> blocks_;
  int32_t nextBlockId_ = 1;
};

}  // namespace sim
