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

  // Called by the engine's hooks.
  void OnBlock(uint64_t address, uint32_t size);
  void OnInterrupt(uint32_t number);
  void OnBadAccess(int type, uint64_t address);

 private:
  void Load(const Context& context);
  void Save(Context& context);

  uc_struct* engine_ = nullptr;
  uint64_t instructions_ = 0;
  uint64_t budget_ = 0;
  uint32_t lastBlock_ = 0;
  uint32_t lastBlockSize_ = 0;
  int interrupt_ = -1;
  bool overBudget_ = false;
  int badType_ = -1;
  uint64_t badAddress_ = 0;
};

}  // namespace sim::mips
