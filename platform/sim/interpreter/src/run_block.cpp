// The run's blocks: the whole hot path (the decoder and every operation family,
// all inline) in this one file, so that the compiler sees it whole.
#include <algorithm>

#include "blocks.h"
#include "branches.h"
#include "decode.h"
#include "execute.h"
#include "loads_stores.h"
#include "memory_access.h"
#include "sim/interpreter/interpreter.h"

namespace sim::mips {

bool Interpreter::RunBlock(uint32_t pc) {
  blockStart_ = pc;
  countAtBlock_ = instructions_;
  const uint8_t* code = pages_.Host(pc);
  if (code == nullptr || (pc & (decode::kWordBytes - 1)) != 0) {
    BadAddress(pc, pc, Access::Fetch);
    return false;
  }
  const uint32_t room = (PageTable::kPageBytes - (pc & PageTable::kPageMask)) / decode::kWordBytes;
  const uint32_t limit = std::min(room, kMaxBlockInstructions);
  for (uint32_t i = 0; i < limit; ++i) {
    const uint32_t word = memory_access::Read<uint32_t>(code + decode::kWordBytes * i);
    const Outcome outcome = Execute(word, pc + decode::kWordBytes * i);
    if (outcome == Outcome::Next) continue;
    if (outcome == Outcome::Stopped) return false;
    instructions_ += i + 2;  // the branch and its slot
    return true;
  }
  instructions_ += limit;
  s_.pc = pc + decode::kWordBytes * limit;
  return true;
}

// A stub counts one, is offered to the handler (each of its instructions is,
// as the reference's code hook offers them), and then runs uncounted.
bool Interpreter::EnterStub(uint32_t pc) {
  ++instructions_;
  if (instructions_ > budget_) {
    result_.stop = Stop::Fault;
    result_.pc = pc;
    result_.fault = OverBudgetFault(budget_);
    return false;
  }
  stopped_ = false;
  if (stubHandler_ != nullptr) stubHandler_->OnStub(pc);
  if (stopped_) return false;
  const uint64_t counted = instructions_;
  inStub_ = stubHandler_ != nullptr;
  const bool going = RunBlock(pc);
  inStub_ = false;
  instructions_ = counted;
  return going;
}

void Interpreter::RunBlocks() {
  while (true) {
    const uint32_t pc = s_.pc;
    if (pc == returnAddress_) {
      result_.stop = Stop::Returned;
      result_.pc = pc;
      return;
    }
    if (pc >= stubsLow_ && pc <= stubsHigh_) {
      if (!EnterStub(pc)) return;
      continue;
    }
    const bool nearBudget = budget_ - instructions_ <= kMaxBlockInstructions;
    if ((nearBudget && OverBudget(pc)) || !RunBlock(pc)) return;
  }
}

// Not inlined where it recurs: the delay slot's instruction.
Interpreter::Outcome Interpreter::ExecuteSlot(uint32_t word, uint32_t pc) {
  return Execute(word, pc);
}

}  // namespace sim::mips
