// Unicorn as the handheld's processor. Instructions are counted by basic
// block (Unicorn's block hook gives each block's size), which is exact up to
// a fault and cheap enough to leave on. A syscall is the only way out of the
// module's code into the kernel: the stubs the loader binds hold one.
#include "sim/mips/unicorn_cpu.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "sim/mips/cpu_faults.h"

namespace sim::mips {
namespace {

// Unicorn maps memory in whole pages, so Map rounds sizes up to this.
constexpr uint32_t kPageSize = 4096;

// The registers a context holds, r1 to r31 then hi, lo and pc, in one
// batch: a thread's switch onto the processor and off it.
constexpr int kContextRegisters = 34;
// The order must match ContextValues slot by slot, as the batch calls pair the two arrays by
// index. r0 is left out because it is fixed at zero.
const int kContextIds[kContextRegisters] = {
    UC_MIPS_REG_1,  UC_MIPS_REG_2,  UC_MIPS_REG_3,  UC_MIPS_REG_4,  UC_MIPS_REG_5,  UC_MIPS_REG_6,
    UC_MIPS_REG_7,  UC_MIPS_REG_8,  UC_MIPS_REG_9,  UC_MIPS_REG_10, UC_MIPS_REG_11, UC_MIPS_REG_12,
    UC_MIPS_REG_13, UC_MIPS_REG_14, UC_MIPS_REG_15, UC_MIPS_REG_16, UC_MIPS_REG_17, UC_MIPS_REG_18,
    UC_MIPS_REG_19, UC_MIPS_REG_20, UC_MIPS_REG_21, UC_MIPS_REG_22, UC_MIPS_REG_23, UC_MIPS_REG_24,
    UC_MIPS_REG_25, UC_MIPS_REG_26, UC_MIPS_REG_27, UC_MIPS_REG_28, UC_MIPS_REG_29, UC_MIPS_REG_30,
    UC_MIPS_REG_31, UC_MIPS_REG_HI, UC_MIPS_REG_LO, UC_MIPS_REG_PC};

// A template so that one list serves both directions: Load passes a const context and Save a
// writable one. Register i goes to slot i - 1, and the pointers lead into c itself.
template <typename Pointer, typename Value>
void ContextValues(Value& c, Pointer* values) {
  for (int i = 1; i < 32; ++i) values[i - 1] = &c.gpr[i];
  values[31] = &c.hi;
  values[32] = &c.lo;
  values[33] = &c.pc;
}

// Unicorn calls plain functions, so each of these hooks gets the object back from the pointer
// given to uc_hook_add and passes the event on.
void BlockHook(uc_engine*, uint64_t address, uint32_t size, void* cpu) {
  static_cast<UnicornCpu*>(cpu)->OnBlock(address, size);
}

void CodeHook(uc_engine*, uint64_t address, uint32_t, void* cpu) {
  static_cast<UnicornCpu*>(cpu)->OnCode(address);
}

void InterruptHook(uc_engine*, uint32_t number, void* cpu) {
  static_cast<UnicornCpu*>(cpu)->OnInterrupt(number);
}

bool BadAccessHook(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void* cpu) {
  static_cast<UnicornCpu*>(cpu)->OnBadAccess(type, address);
  // False tells Unicorn that the access was not made good, so uc_emu_start ends with an error and
  // Run builds the fault from what OnBadAccess noted.
  return false;
}

Access AccessOf(int type) {
  switch (type) {
    case UC_MEM_READ_UNMAPPED:
    case UC_MEM_READ_PROT:
      return Access::Read;
    case UC_MEM_WRITE_UNMAPPED:
    case UC_MEM_WRITE_PROT:
      return Access::Write;
    default:
      return Access::Fetch;
  }
}

}  // namespace

UnicornCpu::UnicornCpu() {
  uc_err error =
      uc_open(UC_ARCH_MIPS, static_cast<uc_mode>(UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN), &engine_);
  if (error != UC_ERR_OK)
    throw std::runtime_error("no MIPS processor: " + std::string(uc_strerror(error)));
  uc_hook hook;
  // A range whose begin (1) lies above its end (0) means every address. The hooks keep this
  // pointer, so the object must stay where it is while the engine is open.
  uc_hook_add(engine_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(BlockHook), this, 1, 0);
  uc_hook_add(engine_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(InterruptHook), this, 1, 0);
  uc_hook_add(engine_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(BadAccessHook), this, 1,
              0);
}

UnicornCpu::~UnicornCpu() {
  uc_close(engine_);
}

void UnicornCpu::Map(const Region& region) {
  // A size of 5000 becomes 8192. The engine works directly on region.host, so that buffer must
  // cover the rounded size and outlive the engine.
  uint32_t size = (region.size + kPageSize - 1) / kPageSize * kPageSize;
  uc_err error = uc_mem_map_ptr(engine_, region.guest, size, UC_PROT_ALL, region.host);
  if (error != UC_ERR_OK) {
    throw std::runtime_error("cannot map " + HexWord(region.guest) + ": " + uc_strerror(error));
  }
}

void UnicornCpu::StopOverBudget() {
  overBudget_ = true;
  uc_emu_stop(engine_);
}

void UnicornCpu::WatchStubs(uint32_t low, uint32_t high, StubHandler* handler) {
  stubHandler_ = handler;
  stubsLow_ = low;
  stubsHigh_ = high;
  uc_hook hook;
  // Unicorn counts both low and high as inside the range. Each call adds a hook and removes none,
  // so this is to be called once per engine.
  uc_hook_add(engine_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(CodeHook), this, low, high);
}

void UnicornCpu::OnCode(uint64_t address) {
  // Once a hold or trap has been asked for, the run is ending, and a further stub must not be
  // served or replace the address noted.
  if (stubHandler_ != nullptr && !held_ && !trapped_)
    stubHandler_->OnStub(static_cast<uint32_t>(address));
}

uint64_t UnicornCpu::TakeInstructions() {
  // Taking the count also clears it, so Run reports just what was executed since the last take. If
  // 500 are taken during a run and 200 follow, its result says 200.
  const uint64_t taken = instructions_;
  instructions_ = 0;
  return taken;
}

// The registers a call's arguments and return take: a0-a3, t0-t3, sp, ra.
constexpr int kCallRegisters[] = {UC_MIPS_REG_4,  UC_MIPS_REG_5, UC_MIPS_REG_6,  UC_MIPS_REG_7,
                                  UC_MIPS_REG_8,  UC_MIPS_REG_9, UC_MIPS_REG_10, UC_MIPS_REG_11,
                                  UC_MIPS_REG_29, UC_MIPS_REG_31};
// Slot for slot the same registers as kCallRegisters, here as indexes into gpr.
constexpr int kCallRegisterNumbers[] = {4, 5, 6, 7, 8, 9, 10, 11, 29, 31};
constexpr int kCallRegisterCount = 10;

// Fills ten registers and leaves the rest of c as it was, so c is not a full context afterwards.
void UnicornCpu::ReadCall(Context& c) {
  void* values[kCallRegisterCount];
  for (int i = 0; i < kCallRegisterCount; ++i) values[i] = &c.gpr[kCallRegisterNumbers[i]];
  uc_reg_read_batch(engine_, const_cast<int*>(kCallRegisters), values, kCallRegisterCount);
}

void UnicornCpu::SetResults(const Context& c) {
  // Both result registers are written each time, so c must hold the right r3 even when the result
  // fits in r2.
  int ids[] = {UC_MIPS_REG_2, UC_MIPS_REG_3};
  const void* values[] = {&c.gpr[kV0], &c.gpr[kV1]};
  uc_reg_write_batch(engine_, ids, const_cast<void* const*>(values), 2);
}

void UnicornCpu::TrapAt(uint32_t address) {
  trapped_ = true;
  // Run reports this address as the stopping point in place of the pc the engine ends with.
  heldAt_ = address;
  uc_emu_stop(engine_);
}

void UnicornCpu::Hold(uint32_t address) {
  held_ = true;
  heldAt_ = address;
  uc_emu_stop(engine_);
}

void UnicornCpu::OnInterrupt(uint32_t number) {
  interrupt_ = static_cast<int>(number);
  uc_emu_stop(engine_);
}

void UnicornCpu::OnBadAccess(int type, uint64_t address) {
  badType_ = type;
  badAddress_ = address;
}

void UnicornCpu::Load(const Context& c) {
  const void* values[kContextRegisters];
  ContextValues(c, values);
  uc_reg_write_batch(engine_, const_cast<int*>(kContextIds), const_cast<void* const*>(values),
                     kContextRegisters);
}

void UnicornCpu::Save(Context& c) {
  void* values[kContextRegisters];
  ContextValues(c, values);
  uc_reg_read_batch(engine_, const_cast<int*>(kContextIds), values, kContextRegisters);
  // r0 is not in the batch, so its fixed zero is put back here.
  c.gpr[0] = 0;
}

RunResult UnicornCpu::Run(Context& context, uint32_t returnAddress, uint64_t budget) {
  // Everything the hooks set is cleared first, or the end of an earlier run would be taken for
  // this one's. -1 stands for no interrupt and no bad access. The empty last block at pc makes a
  // run that stops before its first block name its own start.
  instructions_ = 0;
  budget_ = budget;
  overBudget_ = false;
  held_ = false;
  trapped_ = false;
  interrupt_ = -1;
  badType_ = -1;
  lastBlock_ = context.pc;
  lastBlockSize_ = 0;
  Load(context);
  // The two zeros give Unicorn no time or instruction limit of its own; the budget ends a run
  // through StopOverBudget.
  uc_err error = uc_emu_start(engine_, context.pc, returnAddress, 0, 0);
  Save(context);
  RunResult result;
  result.instructions = instructions_;
  result.pc = context.pc;
  if (error != UC_ERR_OK) {
    result.fault = badType_ >= 0 ? BadAddressFault(badAddress_, AccessOf(badType_))
                                 : std::string(uc_strerror(error));
    return result;
  }
  // The block that raised an exception ends with the instruction that did.
  uint32_t raising =
      lastBlock_ + (lastBlockSize_ >= kInstructionBytes ? lastBlockSize_ - kInstructionBytes : 0);
  // The order decides when several things happened in one run: a hold or trap comes before an
  // interrupt, and an interrupt before the budget.
  if (held_ || trapped_) {
    result.stop = held_ ? Stop::Held : Stop::Trap;
    result.pc = heldAt_;
  } else if (interrupt_ == kExceptionSyscall) {
    result.stop = Stop::Trap;
    // After a syscall the pc is already past it, so one instruction is taken off to name the
    // syscall itself.
    result.pc = context.pc - kInstructionBytes;
  } else if (interrupt_ == kExceptionBreak) {
    // For a last block at 0x1000 of 12 bytes this is 0x1008, its third instruction.
    result.pc = raising;
    result.fault = BreakFault();
  } else if (interrupt_ >= 0) {
    result.pc = raising;
    result.fault = BadInstructionFault(interrupt_);
  } else if (overBudget_) {
    // Tested before the return address, so a run that used up its budget is a fault even if it
    // also got back to its caller.
    result.fault = OverBudgetFault(budget);
  } else if (context.pc == returnAddress) {
    result.stop = Stop::Returned;
  } else {
    result.fault = NoReasonFault();
  }
  return result;
}

}  // namespace sim::mips
