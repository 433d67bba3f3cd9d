// Where a block ends, as the reference engine cuts its translation blocks:
// after a branch's delay slot, at a syscall, break or unknown word, at a
// page's end, or after 512 instructions. Counts depend on it: a block counts
// whole when it is entered.
#pragma once

#include <cstdint>

#include "sim/interpreter/page_table.h"

namespace sim::mips {

constexpr uint32_t kMaxBlockInstructions = 512;

enum class Flow {
  Straight,  // the block goes on
  Branch,    // the block ends after the delay slot
  Skip,      // a likely branch never taken: the slot is passed over, the block goes on
  End,       // the block ends here
};

Flow FlowOf(uint32_t word);
// The instructions of the block entered at start.
uint32_t BlockInstructions(const PageTable& pages, uint32_t start);

}  // namespace sim::mips
