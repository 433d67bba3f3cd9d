// The partition ids each rule set serves. Sizes follow the handheld's memory
// map as documented by homebrew developers:
//   1     kernel            3 MB  (0x88000000-0x882FFFFF)
//   2     user             24 MB  (0x08800000-0x09FFFFFF)
//   4     kernel volatile   1 MB
//   5     user volatile     4 MB  (0x08400000-0x087FFFFF)
//   8-11  the extra 32 MB of the 64 MB models (every model but 0); how it is
//         split among the four is not pinned down there, so here 8 MB each.
// The strict rules follow the outside kernel that checks most: 8 is another
// name of 2's memory, and 7, 9, 10 and 11 are refused with its codes. The
// three-partition rules follow the one with only 1 (4 MB there, 1 and 4 as
// one), 2 and 5. Neither was seen to give kernel memory to a user-mode
// caller, so neither does here.
#include "sim/memory/partition_rules.h"

#include "platform/errors.h"
#include "platform/memory.h"

namespace sim {
namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr int32_t kModelWith32Mb = 0;
constexpr int32_t kRefused = 0;
constexpr int32_t kUnassigned = 7;

struct IdRule {
  int32_t id;
  int32_t memory;  // the id itself for memory of its own, kRefused, or another's
  int32_t refusal;
  bool kernelOnly;
  bool only64MbModels;
  uint32_t size;  // of memory of its own
};

constexpr IdRule kLenient[] = {
    {kPartitionKernel, kPartitionKernel, 0, false, false, 3 * kMegabyte},
    {kPartitionUser, kPartitionUser, 0, false, false, 24 * kMegabyte},
    {kPartitionKernelVolatile, kPartitionKernelVolatile, 0, false, false, 1 * kMegabyte},
    {kPartitionUserVolatile, kPartitionUserVolatile, 0, false, false, 4 * kMegabyte},
    {8, 8, 0, false, true, 8 * kMegabyte},
    {9, 9, 0, false, true, 8 * kMegabyte},
    {10, 10, 0, false, true, 8 * kMegabyte},
    {11, 11, 0, false, true, 8 * kMegabyte},
};

constexpr IdRule kStrict[] = {
    {kPartitionKernel, kPartitionKernel, 0, true, false, 3 * kMegabyte},
    {kPartitionUser, kPartitionUser, 0, false, false, 24 * kMegabyte},
    {kPartitionKernelVolatile, kPartitionKernelVolatile, 0, true, false, 1 * kMegabyte},
    {kPartitionUserVolatile, kPartitionUserVolatile, 0, false, false, 4 * kMegabyte},
    {kUnassigned, kRefused, kernel_error::kIllegalArgument, false, false, 0},
    {8, kPartitionUser, 0, true, true, 0},
    {9, kRefused, kernel_error::kIllegalPartition, false, false, 0},
    {10, kRefused, kernel_error::kIllegalArgument, false, false, 0},
    {11, kRefused, kernel_error::kIllegalArgument, false, false, 0},
};

constexpr IdRule kThreePartitions[] = {
    {kPartitionKernel, kPartitionKernel, 0, true, false, 4 * kMegabyte},
    {kPartitionUser, kPartitionUser, 0, false, false, 24 * kMegabyte},
    {kPartitionUserVolatile, kPartitionUserVolatile, 0, false, false, 4 * kMegabyte},
};

struct RuleSet {
  const IdRule* begin;
  const IdRule* end;
  int32_t otherIds;  // the code for an id the set does not name
};

template <size_t N>
constexpr RuleSet Set(const IdRule (&rules)[N], int32_t otherIds) {
  return RuleSet{rules, rules + N, otherIds};
}

RuleSet SetFor(KernelRules rules) {
  switch (rules) {
    case KernelRules::Lenient:
      return Set(kLenient, kernel_error::kIllegalPartition);
    case KernelRules::ThreePartitions:
      return Set(kThreePartitions, kernel_error::kNoMemory);
    case KernelRules::Strict:
      break;
  }
  return Set(kStrict, kernel_error::kIllegalPartition);
}

bool OnModel(const IdRule& rule, int32_t model) {
  return !rule.only64MbModels || model != kModelWith32Mb;
}

}  // namespace

PartitionRule PartitionRuleFor(KernelRules rules, int32_t model, int32_t id) {
  const RuleSet set = SetFor(rules);
  for (const IdRule* rule = set.begin; rule != set.end; ++rule) {
    if (rule->id == id && OnModel(*rule, model))
      return PartitionRule{rule->memory, rule->refusal, rule->kernelOnly};
  }
  return PartitionRule{kRefused, set.otherIds, false};
}

std::vector<OwnPartition> OwnPartitions(KernelRules rules, int32_t model) {
  const RuleSet set = SetFor(rules);
  std::vector<OwnPartition> own;
  for (const IdRule* rule = set.begin; rule != set.end; ++rule) {
    if (rule->memory == rule->id && OnModel(*rule, model)) own.push_back({rule->id, rule->size});
  }
  return own;
}

}  // namespace sim
