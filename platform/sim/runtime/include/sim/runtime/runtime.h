// The simulated handheld running the module file's MIPS code: the loader
// (places the image in kernel memory, relocates it, binds every import stub to
// a kernel service) and the threads, each a register context on the one
// processor, run by the scheduler's host threads in turn. Time is charged from
// the instructions each thread executes, at the handheld's clock rate.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/module.h"
#include "sim/mips/bindings.h"
#include "sim/mips/cpu.h"
#include "sim/mips/guest_memory.h"
#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"

namespace sim {
class MachineState;
}

namespace sim::mips {

// Instructions per microsecond: the handheld's processor at its full 333 MHz, the
// clock the simulation's cost table stands for.
constexpr uint64_t kInstructionsPerUs = 333;

// The processor the scenario names.
std::unique_ptr<Cpu> MakeCpu(sim::MipsEngine engine);

class Runtime : private StubHandler {
 public:
  // Maps the handheld's memory, loads the module file's bytes (read from
  // devicePath) and binds its imports; throws ModuleLoadError with a
  // one-line message naming devicePath for a file the loader refuses.
  Runtime(MachineState& machine, const std::vector<uint8_t>& file, const std::string& devicePath,
          const std::filesystem::path& symbols);
  ~Runtime();

  // Runs module_start with the argument block on the calling simulated thread.
  int32_t CallModuleStart(const std::vector<char>& argument);
  // The first fault of a MIPS thread, if one happened.
  std::optional<std::string> Fault() const;
  std::vector<CpuThreadReport> Report() const;
  // Host bytes of a symbol of the module (from the symbol list), or null.
  void* SymbolData(const std::string& name, uint32_t size) const;
  // Instructions run so far by the calling simulated thread, or by thread id.
  uint64_t InstructionsOfCaller() const;
  uint64_t InstructionsOf(int32_t id) const;

  // For the bindings.
  // The stack comes from the kernel partition with the thread, as on the
  // handheld: no room for it fails the creation with the kernel's code.
  int32_t CreateThread(const char* name, uint32_t entry, int32_t priority, int32_t stackSize,
                       uint32_t attributes);
  // Ends the calling thread and deletes it, its stack given back first.
  int32_t ExitDeleteThread(int32_t status);
  // Deletes a dormant thread, its stack given back.
  int32_t DeleteThread(int32_t id);
  uint32_t KernelText(const char* text);
  uint32_t SwapStartHandler(uint32_t handler);

  // For the host trampolines.
  int32_t RunThreadEntry(uint32_t argLength, void* argp);
  int32_t RunStartHandler(ModuleRecord* record);

 private:
  struct Thread;
  struct Symbol {
    uint32_t address;
    uint32_t size;
    std::string name;
  };
  struct Range {
    uint32_t low;   // offsets in the module
    uint32_t high;  // first past the end
  };

  void MapMemory();
  void Load(const std::vector<uint8_t>& file, const std::string& devicePath);
  // What CreateThread made a thread with.
  struct Created {
    uint32_t entry = 0;
    int32_t stackSize = 0;  // as asked for
    int32_t block = -1;     // the stack
  };

  // The calling thread's record; its stack is block, or one taken now.
  Thread& CallerThread(const std::string& fallbackName, int32_t stackSize, int32_t block = -1);
  int32_t Execute(Thread& thread, uint32_t entry, uint32_t a0, uint32_t a1);
  void Dispatch(Thread& thread, Context& context, uint32_t pc);
  void OnStub(uint32_t address) override;
  const Binding* StubAt(uint32_t address) const;
  bool StackIntact(const Thread& thread, uint32_t sp) const;
  uint64_t UnchargedUs(const Thread& thread, uint64_t running) const;
  void ChargeLibrary(Thread& thread, const Call& call) const;
  [[noreturn]] void Die(Thread& thread, uint32_t pc, const std::string& why);
  std::string SymbolAt(uint32_t address) const;
  const Symbol* SymbolOf(uint32_t offset) const;
  void ReadSymbols(const std::filesystem::path& path);
  void FindStreamWriter();
  uint32_t StackPeak(const Thread& thread) const;
  bool InStreamWriter(uint32_t returnAddress) const;
  void StreamOpened(const char* path, uint32_t flags, int32_t fd);
  void StreamClosing(int32_t fd);

  MachineState& machine_;
  std::unique_ptr<Cpu> cpu_;
  GuestMemory memory_;
  std::vector<uint8_t> kernelPage_;
  uint32_t kernelTextUsed_ = 0;
  uint32_t base_ = 0;
  uint32_t size_ = 0;
  uint32_t entry_ = 0;
  uint32_t globalPointer_ = 0;
  uint32_t stubsLow_ = 0;
  std::vector<const Binding*> stubs_;  // by (address - stubsLow_) / stub size
  std::vector<Symbol> symbols_;
  std::vector<size_t> byAddress_;    // symbols_ by address, in file order among equals
  std::vector<Range> streamWriter_;  // where OpenDeviceStream and fclose lie
  Thread* running_ = nullptr;        // the thread on the processor
  std::string heldFault_;            // why a stub served in place stopped the run
  mutable std::mutex mutex_;
  std::map<int32_t, std::unique_ptr<Thread>> threads_;  // by simulated thread id
  std::map<int32_t, Created> created_;                  // by simulated thread id
  uint32_t startHandler_ = 0;
  // Open streams by file handle: probe index, the thread's instructions at the open.
  std::map<int32_t, std::pair<int, uint64_t>> streams_;
  std::optional<std::string> fault_;
};

}  // namespace sim::mips
