// Unicorn's MIPS32 core in little-endian mode as the processor: the
// reference engine the interpreter is checked against.
#pragma once

#include <cstdint>

#include "sim/mips/cpu.h"

struct uc_struct;

namespace sim::mips {

class UnicornCpu final : public Cpu {
 public:
  UnicornCpu();
  ~UnicornCpu() override;
  UnicornCpu(const UnicornCpu&) = delete;
  UnicornCpu& operator=(const UnicornCpu&) = delete;

  void Map(const Region& region) override;
  RunResult Run(Context& context, uint32_t returnAddress, uint64_t budget) override;
  void WatchStubs(uint32_t low, uint32_t high, StubHandler* handler) override;
  uint64_t Instructions() const override { return instructions_; }
  uint64_t TakeInstructions() override;
  void ReadCall(Context& context) override;
  void SetResults(const Context& context) override;
  void TrapAt(uint32_t address) override;
  void Hold(uint32_t address) override;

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
