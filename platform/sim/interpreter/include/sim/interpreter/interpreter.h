// Our own MIPS interpreter as the handheld's processor: the module's
// instruction set (MIPS II integer, delay slots, branch-likely, unaligned
// word halves, hi/lo), decoded as it runs, its loads and stores straight to
// host memory through a page table. It counts instructions as the reference
// engine does (cpu.h), faults in the reference's words, and stops where the
// reference stops, so a scenario runs the same on either.
#pragma once

#include <cstdint>

#include "sim/interpreter/page_table.h"
#include "sim/mips/cpu.h"
#include "sim/mips/cpu_faults.h"

namespace sim::mips {

class Interpreter final : public Cpu {
 public:
  void Map(const Region& region) override;
  RunResult Run(Context& context, uint32_t returnAddress, uint64_t budget) override;
  void WatchStubs(uint32_t low, uint32_t high, StubHandler* handler) override;
  uint64_t Instructions() const override { return instructions_; }
  uint64_t TakeInstructions() override;
  void ReadCall(Context& context) override;
  void SetResults(const Context& context) override;
  void TrapAt(uint32_t address) override;
  void Hold(uint32_t address) override;

 private:
  enum class Outcome { Next, Jumped, Stopped };

  void RunBlocks();
  bool EnterStub(uint32_t pc);
  bool OverBudget(uint32_t pc);
  [[gnu::always_inline]] inline bool RunBlock(uint32_t pc);
  // The hot path, inlined whole into the block's loop.
  [[gnu::always_inline]] inline Outcome Execute(uint32_t word, uint32_t pc);
  [[gnu::always_inline]] inline Outcome Special(uint32_t word, uint32_t pc);
  [[gnu::noinline]] Outcome ExecuteSlot(uint32_t word, uint32_t pc);
  Outcome Regimm(uint32_t word, uint32_t pc);
  Outcome Branch(uint32_t pc, bool taken, uint32_t target, bool likely);
  template <typename T>
  Outcome LoadAs(uint32_t word, uint32_t pc);
  template <typename T>
  Outcome StoreAs(uint32_t word, uint32_t pc);
  Outcome LoadWordHalf(uint32_t word, uint32_t pc, bool left);
  Outcome StoreWordHalf(uint32_t word, uint32_t pc, bool left);
  Outcome AccessFault(uint32_t pc, uint32_t address, uint32_t bytes, Access access);
  void Set(uint32_t reg, uint32_t value) {
    s_.gpr[reg] = value;
    s_.gpr[0] = 0;
  }
  // The run's ends.
  Outcome Trap(uint32_t pc);
  Outcome BadAddress(uint32_t pc, uint32_t address, Access access);
  Outcome Misaligned(uint32_t pc, Access access);
  Outcome Raise(uint32_t pc, int exception);
  void CountFaultingBlock(uint32_t pc);

  PageTable pages_;
  Context s_;
  RunResult result_;
  uint64_t instructions_ = 0;
  uint64_t budget_ = 0;
  uint64_t countAtBlock_ = 0;  // instructions_ when the current block was entered
  uint32_t blockStart_ = 0;
  uint32_t returnAddress_ = 0;
  bool inSlot_ = false;
  bool inStub_ = false;  // running a watched stub's block, its slot offered too
  bool stopped_ = false;
  uint32_t stubsLow_ = 1;  // none until WatchStubs
  uint32_t stubsHigh_ = 0;
  StubHandler* stubHandler_ = nullptr;
};

}  // namespace sim::mips
