// Partition memory: one host arena per partition, blocks from its low end.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/machine.h"

namespace sim {

class Partitions {
 public:
  explicit Partitions(const Scenario& scenario);
  ~Partitions();

  // seam: one partition's use.
  PartitionStats Stats(int32_t id) const;
  // seam: the partitions that exist on the scenario's model, ascending.
  std::vector<int32_t> Ids() const;
};

}  // namespace sim
