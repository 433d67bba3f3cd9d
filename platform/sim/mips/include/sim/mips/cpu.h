// The MIPS processor behind one small interface: Unicorn's MIPS32 core in
// little-endian mode. One engine serves every simulated MIPS thread in turn,
// each being a saved register context; only the baton's holder runs it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/mips/guest_memory.h"

struct uc_struct;

namespace sim::mips {

// Register numbers of the EABI.
constexpr int kV0 = 2, kV1 = 3, kA0 = 4, kT0 = 8, kGp = 28, kSp = 29, kRa = 31;

struct Context {
  uint32_t gpr[32] = {};
  uint32_t hi = 0;
  uint32_t lo = 0;
  uint32_t pc = 0;
};

enum class Stop {
  Trap,      // a syscall: pc is its address, the context resumes at ra
  Returned,  // pc reached the return address given to Run
  Fault,     // a bad address or instruction; fault says which
  Held,      // the stub handler asked to stop at the stub: pc is its address
};

// Serves a kernel stub in place, on the processor, before its first
// instruction runs: a stub served so holds a return ("jr ra") where the
// others trap. The handler stops the run at the stub (Trap or Held) for what
// it cannot serve there.
class StubHandler {
 public:
  virtual void OnStub(uint32_t address) = 0;

 protected:
  ~StubHandler() = default;
};

struct RunResult {
  Stop stop = Stop::Fault;
  uint32_t pc = 0;
  std::string fault;
  uint64_t instructions = 0;  // executed in this run
};

class Cpu {
 public:
  Cpu();
  ~Cpu();
  Cpu(const Cpu&) = delete;
  Cpu& operator=(const Cpu&) = delete;

  // Makes region's host memory visible at its address; throws
  // std::runtime_error when the engine refuses it.
  void Map(const Region& region);
  // Runs context until a trap, the return to returnAddress or a fault, at
  // most budget instructions; the context holds the registers afterwards.
  RunResult Run(Context& context, uint32_t returnAddress, uint64_t budget);

  // Offers every stub in [low, high] to handler before it runs. A stub
  // counts as one instruction, as the trap it stands for does.
  void WatchStubs(uint32_t low, uint32_t high, StubHandler* handler);
  // For the handler, inside a run: the instructions since the run began or
  // the last take (the runaway budget counts from there again); the
  // registers a call reads; the results of a call.
  uint64_t Instructions() const { return instructions_; }
  uint64_t TakeInstructions();
  void ReadCall(Context& context);
  void SetResults(const Context& context);
  // Ends the run at the stub, as if it had trapped (Stop::Trap), or because
  // it failed there (Stop::Held).
  void TrapAt(uint32_t address);
  void Hold(uint32_t address);

  // Called by the engine's hooks. OnBlock runs at every block the engine
  // enters, so it stays inline and does no more than count.
  void OnBlock(uint64_t address, uint32_t size) {
    if (address >= stubsLow_ && address <= stubsHigh_) size = kInstructionBytes;
    lastBlock_ = static_cast<uint32_t>(address);
    lastBlockSize_ = size;
    instructions_ += size / kInstructionBytes;
    if (instructions_ > budget_) StopOverBudget();
  }
  void OnInterrupt(uint32_t number);
  void OnBadAccess(int type, uint64_t address);
  void OnCode(uint64_t address);

 private:
  static constexpr uint32_t kInstructionBytes = 4;
  void StopOverBudget();
  void Load(const Context& context);
  void Save(Context& context);

  uc_struct* engine_ = nullptr;
  uint64_t instructions_ = 0;
  uint64_t budget_ = 0;
  uint32_t lastBlock_ = 0;
  uint32_t lastBlockSize_ = 0;
  int interrupt_ = -1;
  bool overBudget_ = false;
  bool held_ = false;
  bool trapped_ = false;
  uint32_t heldAt_ = 0;
  uint32_t stubsLow_ = 1;  // none until WatchStubs
  uint32_t stubsHigh_ = 0;
  StubHandler* stubHandler_ = nullptr;
  int badType_ = -1;
  uint64_t badAddress_ = 0;
};

}  // namespace sim::mips
