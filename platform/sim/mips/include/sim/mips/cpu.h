// The MIPS processor behind one small interface, with two engines: our own
// interpreter (the default) and Unicorn's MIPS32 core, kept as the reference
// the interpreter is checked against. One processor serves every simulated
// MIPS thread in turn, each being a saved register context; only the baton's
// holder runs it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/mips/guest_memory.h"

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

// Instructions are counted as Unicorn's block hook counts them: a block
// (straight code up to a branch and its delay slot, a syscall or break, a
// page's end, 512 instructions) counts whole when it is entered, a stub's
// block as one. Both engines count so, which keeps every virtual time the
// same whichever runs.
class Cpu {
 public:
  virtual ~Cpu() = default;

  // Makes region's host memory visible at its address; throws
  // std::runtime_error when the engine refuses it.
  virtual void Map(const Region& region) = 0;
  // Runs context until a trap, the return to returnAddress or a fault, at
  // most budget instructions; the context holds the registers afterwards.
  virtual RunResult Run(Context& context, uint32_t returnAddress, uint64_t budget) = 0;

  // Offers every stub in [low, high] to handler before it runs. A stub
  // counts as one instruction, as the trap it stands for does.
  virtual void WatchStubs(uint32_t low, uint32_t high, StubHandler* handler) = 0;
  // For the handler, inside a run: the instructions since the run began or
  // the last take (the runaway budget counts from there again); the
  // registers a call reads; the results of a call.
  virtual uint64_t Instructions() const = 0;
  virtual uint64_t TakeInstructions() = 0;
  virtual void ReadCall(Context& context) = 0;
  virtual void SetResults(const Context& context) = 0;
  // Ends the run at the stub, as if it had trapped (Stop::Trap), or because
  // it failed there (Stop::Held).
  virtual void TrapAt(uint32_t address) = 0;
  virtual void Hold(uint32_t address) = 0;
};

}  // namespace sim::mips
