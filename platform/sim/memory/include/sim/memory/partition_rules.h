// Which partition ids the simulated kernel serves, and from what memory, by
// the rules it follows (Scenario::kernelRules) and the model.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/scenario/scenario.h"

namespace sim {

// The kernel's answer to a request for one partition id.
struct PartitionRule {
  int32_t memory = 0;       // the partition whose memory serves it; 0: refused
  int32_t refusal = 0;      // the kernel's code when refused
  bool kernelOnly = false;  // user-mode callers are refused kNotPermitted
};

// A partition with memory of its own, and its size on the model.
struct OwnPartition {
  int32_t id = 0;
  uint32_t size = 0;
};

PartitionRule PartitionRuleFor(KernelRules rules, int32_t model, int32_t id);

// The partitions with memory of their own, ascending.
std::vector<OwnPartition> OwnPartitions(KernelRules rules, int32_t model);

}  // namespace sim
