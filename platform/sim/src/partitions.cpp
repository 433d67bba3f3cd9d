// Placeholder until partition memory lands.
#include "partitions.h"

namespace sim {

Partitions::Partitions(const Scenario&) {}
Partitions::~Partitions() = default;
PartitionStats Partitions::Stats(int32_t id) const {
  PartitionStats stats;
  stats.id = id;
  return stats;
}
std::vector<int32_t> Partitions::Ids() const { return {}; }

}  // namespace sim
