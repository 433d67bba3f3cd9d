// The interpreter's run: block by block, each checked first for the return
// address, a watched stub and the budget, then run from one host pointer to
// its page. Counts follow the reference engine (cpu.h): a block entered
// counts whole, so a fault inside one counts its rest, and a stub's block
// counts as the one instruction its trap stands for.
#include "sim/interpreter/interpreter.h"

#include <algorithm>

#include "blocks.h"
#include "decode.h"
#include "memory_access.h"

namespace sim::mips {
namespace {

// The registers a call's arguments and return take: a0-a3, t0-t3, sp, ra.
constexpr int kCallRegisters[] = {4, 5, 6, 7, 8, 9, 10, 11, kSp, kRa};

}  // namespace

void Interpreter::Map(const Region& region) {
  pages_.Map(region.guest, region.size, region.host);
}

void Interpreter::WatchStubs(uint32_t low, uint32_t high, StubHandler* handler) {
  stubsLow_ = low;
  stubsHigh_ = high;
  stubHandler_ = handler;
}

uint64_t Interpreter::TakeInstructions() {
  const uint64_t taken = instructions_;
  instructions_ = 0;
  countAtBlock_ = 0;
  return taken;
}

void Interpreter::ReadCall(Context& context) {
  for (int reg : kCallRegisters) context.gpr[reg] = s_.gpr[reg];
}

void Interpreter::SetResults(const Context& context) {
  s_.gpr[kV0] = context.gpr[kV0];
  s_.gpr[kV1] = context.gpr[kV1];
}

void Interpreter::TrapAt(uint32_t address) {
  stopped_ = true;
  result_.stop = Stop::Trap;
  result_.pc = address;
  s_.pc = address;
}

void Interpreter::Hold(uint32_t address) {
  stopped_ = true;
  result_.stop = Stop::Held;
  result_.pc = address;
  s_.pc = address;
}

RunResult Interpreter::Run(Context& context, uint32_t returnAddress, uint64_t budget) {
  s_ = context;
  s_.gpr[0] = 0;
  instructions_ = 0;
  budget_ = budget;
  returnAddress_ = returnAddress;
  result_ = RunResult{};
  inSlot_ = false;
  RunBlocks();
  result_.instructions = instructions_;
  context = s_;
  context.gpr[0] = 0;
  return result_;
}

// The reference checks the budget as a block is entered, counting the whole
// block, and stops before running it.
bool Interpreter::OverBudget(uint32_t pc) {
  const uint32_t block = BlockInstructions(pages_, pc);
  if (instructions_ + block <= budget_) return false;
  instructions_ += block;
  result_.stop = Stop::Fault;
  result_.pc = pc;
  result_.fault = OverBudgetFault(budget_);
  return true;
}

Interpreter::Outcome Interpreter::Trap(uint32_t pc) {
  instructions_ = countAtBlock_ + (pc - blockStart_) / decode::kWordBytes + 1;
  result_.stop = Stop::Trap;
  result_.pc = pc;
  s_.pc = pc + decode::kWordBytes;
  return Outcome::Stopped;
}

// The reference counts the block that faulted whole: its rest too.
void Interpreter::CountFaultingBlock(uint32_t pc) {
  const uint64_t ran = (pc - blockStart_) / decode::kWordBytes + 1;
  instructions_ = countAtBlock_ + std::max<uint64_t>(ran, BlockInstructions(pages_, blockStart_));
}

// Our pc is the instruction's; the reference's is the last its translated
// code stored (a block's start, or a block's before it when they chain).
Interpreter::Outcome Interpreter::BadAddress(uint32_t pc, uint32_t address, Access access) {
  // An instruction that cannot be fetched begins a block never entered.
  if (access == Access::Fetch) {
    instructions_ = countAtBlock_ + (pc - blockStart_) / decode::kWordBytes;
  } else {
    CountFaultingBlock(pc);
  }
  result_.stop = Stop::Fault;
  result_.pc = pc;
  result_.fault = BadAddressFault(address, access);
  s_.pc = pc;
  return Outcome::Stopped;
}

// The reference raises an address error for a misaligned access, not a bad
// access: the exception's words, where exceptions are reported.
Interpreter::Outcome Interpreter::Misaligned(uint32_t pc, Access access) {
  return Raise(pc, access == Access::Write ? kExceptionAddressStore : kExceptionAddressLoad);
}

// An exception is reported at the last instruction of its block, where the
// reference's hook finds it.
Interpreter::Outcome Interpreter::Raise(uint32_t pc, int exception) {
  CountFaultingBlock(pc);
  result_.stop = Stop::Fault;
  result_.pc =
      blockStart_ + decode::kWordBytes * static_cast<uint32_t>(instructions_ - countAtBlock_ - 1);
  result_.fault = exception == kExceptionBreak ? BreakFault() : BadInstructionFault(exception);
  s_.pc = pc;
  return Outcome::Stopped;
}

}  // namespace sim::mips
