// The module file's MIPS code on the simulated handheld. A simulated thread
// that runs MIPS code keeps its registers in a context on its own host stack
// and drives the one processor until the code traps into a kernel stub; the
// service then runs as host code outside the processor, so it may wait and
// hand the baton on while another thread uses the processor, and the thread
// resumes at its return address. A fault ends the thread where it stands and
// the run at the next moment every thread waits.
#include "sim/runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/thread.h"
#include "sim/devices/devices.h"
#include "sim/memory/partitions.h"
#include "sim/mips/module_file.h"
#include "sim/runtime/module_check.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/storage/files.h"
#include "sim/threads/scheduler.h"

namespace sim::mips {
namespace {

// Where each partition lies in the handheld's memory map.
struct Placement {
  int32_t partition;
  // Guest address of the partition's first byte. MapMemory pairs it with the host arena that backs
  // the partition.
  uint32_t address;
};
// The gap to the next entry caps how large a scenario may make a partition: partition 1 has 3 MiB
// before 0x88300000, and MapMemory refuses a layout in which one region reaches into the next.
constexpr Placement kPlacements[] = {
    {kPartitionKernel, 0x88000000u},
    {kPartitionKernelVolatile, 0x88300000u},
    {kPartitionUserVolatile, 0x08400000u},
    {kPartitionUser, 0x08800000u},
    {8, 0x0A000000u},
    {9, 0x0A800000u},
    {10, 0x0B000000u},
    {11, 0x0B800000u},
};
constexpr uint32_t kVideoMemoryAddress = 0x04000000u;
// The simulation's own kernel page: the return address of every entry it
// calls, and texts it hands out (the launched file's name).
constexpr uint32_t kKernelPageAddress = 0xBFC00000u;
constexpr uint32_t kKernelPageSize = 0x10000;
// Execute puts this address in ra and also gives it to Run as the place to stop, so an entry that
// returns normally ends its run here.
constexpr uint32_t kReturnAddress = kKernelPageAddress;
// Texts start 256 bytes in, which keeps them off the return address at the start of the page.
constexpr uint32_t kKernelTextStart = 0x100;
constexpr uint32_t kPageSize = 4096;
constexpr uint32_t kSyscall = 0x0000000C;
constexpr uint32_t kReturn = 0x03E00008;  // jr ra
// Second word of every stub; after jr ra it fills the branch delay slot, which a MIPS processor
// executes before the jump takes effect.
constexpr uint32_t kNop = 0;
constexpr uint32_t kStubSize = 8;
// Written over a whole new stack. StackIntact looks for it at the low end, and StackPeak counts
// how much of it was never overwritten.
constexpr uint32_t kStackPaint = 0x5A5AC3C3u;
// The lowest 16 bytes of a stack must still hold the paint at each call, or the thread is ended.
constexpr uint32_t kStackGuardWords = 4;
constexpr uint32_t kStackAlignment = 8;
constexpr int32_t kHelperStackSize = 16 * 1024;  // threads the system made that call the module
// Limit given to each Run: the instructions of 60 million microseconds, a minute of virtual time.
constexpr uint64_t kRunawayInstructions = 60 * 1000000 * kInstructionsPerUs;
constexpr const char* kLoaderThread = "SceKernelPluginLoader";

std::string Hex(uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Rounds up to a multiple: 4097 with alignment 4096 gives 8192, and 4096 stays 4096. The sum is 32
// bits wide, so a value within alignment - 1 of the top of the range would wrap.
uint32_t AlignUp(uint32_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// The floor of 256 is applied while the size is still signed, so a negative request becomes 256
// and not a huge unsigned number. A request of 1001 gives 1008.
uint32_t StackBytes(int32_t stackSize) {
  return AlignUp(static_cast<uint32_t>(std::max(stackSize, 256)), kStackAlignment);
}

Runtime& Current() {
  return *CurrentMachine()->mips;
}

// Host entries for what the kernel calls on the module's behalf.
int32_t GuestThreadEntry(uint32_t argLength, void* argp) {
  // The kernel takes a plain host function, which has no room for a guest address; RunThreadEntry
  // finds the real entry in created_ by the current thread's id.
  return Current().RunThreadEntry(argLength, argp);
}

int32_t GuestStartHandler(ModuleRecord* record) {
  return Current().RunStartHandler(record);
}

}  // namespace

// What the runtime keeps for one simulated thread that runs module code. The record outlives the
// thread's stack: a deletion marks it released and leaves it in threads_, so Report can still give
// its counts.
struct Runtime::Thread {
  int32_t id = 0;
  std::string name;
  int32_t block = -1;
  uint32_t stackLow = 0;
  uint32_t stackTop = 0;  // where the next entry's stack starts
  uint32_t stackEnd = 0;  // the stack's first byte past its end
  uint64_t instructions = 0;
  uint64_t libraryCycles = 0;  // the kernel's C library's work for it
  // Counted in cycles and advanced by whole microseconds only, so it never passes instructions
  // plus libraryCycles.
  uint64_t charged = 0;        // instructions and library cycles turned into virtual time
  bool released = false;       // its stack is given back; its peak was read before
  uint32_t peakAtRelease = 0;
};

Runtime::Runtime(MachineState& machine, const std::vector<uint8_t>& file,
                 const std::string& devicePath, const std::filesystem::path& symbols)
    : machine_(machine),
      cpu_(MakeCpu(machine.scenario.mipsEngine)),
      kernelPage_(kKernelPageSize, 0) {
  auto refuse = [&](const std::string& why) {
    throw ModuleLoadError("cannot load module " + devicePath + ": " + why);
  };
  try {
    // Memory is mapped first because Load turns host addresses into guest ones, and back, through
    // memory_.
    MapMemory();
    Load(file, devicePath);
  } catch (const ModuleFormatError& e) {
    refuse(e.what());
  } catch (const std::runtime_error& e) {
    // Load throws ModuleLoadError with the full message already built; passing it on unchanged
    // keeps the "cannot load module" prefix from appearing twice.
    if (dynamic_cast<const ModuleLoadError*>(&e) != nullptr) throw;
    refuse(e.what());
  }
  // Symbols are read after Load, since FindStreamWriter uses size_ as the end of the last symbol's
  // range.
  if (!symbols.empty()) ReadSymbols(symbols);
  machine_.probes->SetInstructionCounter([this](int32_t id) { return InstructionsOf(id); });
}

Runtime::~Runtime() {
  // The counter set in the constructor captures this, so the probes must let go of it before the
  // object is gone.
  machine_.probes->SetInstructionCounter(nullptr);
}

// Collects every region, checks that none overlap, then gives the same list to the processor and
// to memory_, so module code and host services work on the same bytes.
void Runtime::MapMemory() {
  std::vector<Region> regions;
  for (const Placement& p : kPlacements) {
    const PartitionStats stats = machine_.memory->Stats(p.partition);
    // Models differ in the partitions they have; one that does not exist or has no size leaves a
    // hole in the map.
    if (!stats.exists || stats.size == 0) continue;
    uint8_t* arena = machine_.memory->ArenaBase(p.partition);
    if (arena == nullptr)
      throw std::runtime_error("no memory for partition " + std::to_string(p.partition));
    regions.push_back({p.address, stats.size, arena});
  }
  regions.push_back({kVideoMemoryAddress, kVideoMemoryBytes, machine_.devices->VideoMemory()});
  regions.push_back({kKernelPageAddress, kKernelPageSize, kernelPage_.data()});
  // Once sorted by guest address, comparing each region with its successor is enough to find any
  // overlap.
  std::sort(regions.begin(), regions.end(),
            [](const Region& a, const Region& b) { return a.guest < b.guest; });
  for (size_t i = 0; i + 1 < regions.size(); ++i) {
    // Sizes are rounded to whole pages so that two regions never share one. A partition 1 of
    // exactly 0x300000 bytes ends at 0x88300000 and passes; one byte more rounds to 0x301000 and
    // is refused. The 64-bit sum cannot wrap.
    if (uint64_t{regions[i].guest} + AlignUp(regions[i].size, kPageSize) > regions[i + 1].guest) {
      throw std::runtime_error("memory at " + Hex(regions[i].guest) + " (" +
                               std::to_string(regions[i].size) +
                               " bytes) overlaps the next region of the handheld's memory map");
    }
  }
  for (const Region& region : regions) {
    cpu_->Map(region);
    memory_.Add(region);
  }
}

// Places the image in partition 1, relocates it there, then rewrites each import stub and builds
// the table that StubAt searches. Any failure is thrown, and the constructor turns it into a
// ModuleLoadError naming the device path.
void Runtime::Load(const std::vector<uint8_t>& file, const std::string& devicePath) {
  ModuleFile module = ParseModuleFile(file);
  CheckModuleRecord(module);
  // Kernel modules live in the kernel partition, as on the handheld.
  const int32_t block = machine_.memory->Allocate(kPartitionKernel, kMemoryLow, module.memorySize);
  if (block < 0) throw ModuleFormatError("no room for it in partition 1");
  auto* host = static_cast<uint8_t*>(machine_.memory->HeadAddress(block));
  base_ = *memory_.Guest(host);
  size_t image = module.image.size();
  std::memcpy(host, module.image.data(), image);
  // The part of the image that the file does not supply must start as zero, as C code expects of
  // its uninitialised data.
  std::memset(host + image, 0, module.memorySize - image);
  size_ = module.memorySize;
  // Relocation comes before ReadTables, which works on the image as it stands at base_;
  // CheckModuleFile keeps the same order.
  Relocate(host, size_, base_, module.relocations);
  const ModuleTables tables = ReadTables(host, size_, base_, module.infoOffset);
  entry_ = tables.entry;
  globalPointer_ = tables.globalPointer;
  std::vector<std::pair<uint32_t, const Binding*>> bound;
  for (const Import& import : tables.imports) {
    const Binding* binding = FindBinding(import.library, import.nid);
    if (binding == nullptr) {
      throw ModuleLoadError("cannot load module " + devicePath + ": " + import.library +
                            " has no function of NID " + Hex(import.nid));
    }
    uint8_t* stub = memory_.Host(import.stub, kStubSize);
    // The unsigned subtraction covers both ends in one test: with base_ at 0x88000000, a stub at
    // 0x87FFFFF8 gives 0xFFFFFFF8, far beyond size_.
    if (stub == nullptr || import.stub - base_ >= size_) {
      throw ModuleFormatError("an import stub lies outside the image");
    }
    // A call served in place returns by itself; the others trap.
    const bool inPlace = binding->inPlace && machine_.scenario.mipsCallsInPlace;
    // Either "jr ra; nop" or "syscall; nop". With the first, OnStub does the work before the stub
    // runs and the stub merely returns; with the second, the run stops and Dispatch does it.
    const uint32_t words[2] = {inPlace ? kReturn : kSyscall, kNop};
    std::memcpy(stub, words, sizeof words);
    bound.emplace_back(import.stub, binding);
  }
  // Without imports there is no lowest or highest stub to take, and stubs_ stays empty, so StubAt
  // answers null for every address.
  if (bound.empty()) return;
  // Pairs compare by address first, so these are the lowest and highest stubs.
  auto [low, high] = std::minmax_element(bound.begin(), bound.end());
  stubsLow_ = low->first;
  // One slot for each 8 bytes from the lowest stub to the highest: stubs at offsets 0x100 and
  // 0x118 need 0x18 / 8 + 1 = 4 slots. Slots that no import claims stay null.
  stubs_.assign((high->first - stubsLow_) / kStubSize + 1, nullptr);
  for (const auto& [address, binding] : bound) stubs_[(address - stubsLow_) / kStubSize] = binding;
  // The end given is the last byte of the highest stub, not the one after it.
  cpu_->WatchStubs(stubsLow_, high->first + kStubSize - 1, this);
}

const Binding* Runtime::StubAt(uint32_t address) const {
  // An address inside a stub is no entry point: stubsLow_ + 8 is slot 1, while stubsLow_ + 4 gives
  // null.
  if (address < stubsLow_ || (address - stubsLow_) % kStubSize != 0) return nullptr;
  const size_t index = (address - stubsLow_) / kStubSize;
  return index < stubs_.size() ? stubs_[index] : nullptr;
}

// Gives the calling thread's record, making it and its painted stack on first use. A block of 0 or
// more is a stack already allocated with StackBytes(stackSize); a negative one means allocate
// here. The reference stays good as threads_ grows, because the map holds pointers.
Runtime::Thread& Runtime::CallerThread(const std::string& fallbackName, int32_t stackSize,
                                       int32_t block) {
  const int32_t id = machine_.scheduler->CurrentThreadId();
  {
    // Held for the lookup alone: Die takes the same mutex further down and would lock up if this
    // were still held.
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = threads_.find(id);
    if (found != threads_.end()) return *found->second;
  }
  auto thread = std::make_unique<Thread>();
  thread->id = id;
  // Stands only when the scheduler's list does not have this id.
  thread->name = fallbackName;
  for (const ThreadInfo& info : machine_.scheduler->Threads()) {
    if (info.id == id) thread->name = info.name;
  }
  const uint32_t size = StackBytes(stackSize);
  // A kernel thread's stack comes from the kernel partition, as on the handheld.
  thread->block =
      block >= 0 ? block : machine_.memory->Allocate(kPartitionKernel, kMemoryLow, size);
  Thread& made = *thread;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Stored before the allocation is checked, so a thread that dies for want of a stack still
    // appears in Report, with a stack size of 0.
    threads_[id] = std::move(thread);
  }
  if (made.block < 0) Die(made, 0, "no memory for its stack of " + std::to_string(size) + " bytes");
  auto* host = static_cast<uint8_t*>(machine_.memory->HeadAddress(made.block));
  for (uint32_t at = 0; at + 4 <= size; at += 4) std::memcpy(host + at, &kStackPaint, 4);
  made.stackLow = *memory_.Guest(host);
  made.stackTop = made.stackLow + size;
  made.stackEnd = made.stackTop;
  return made;
}

// Runs the module's entry on the calling thread with a0 as the argument's length and a1 as its
// guest address. The argument is copied onto the guest stack because module code can only reach
// mapped memory.
int32_t Runtime::CallModuleStart(const std::vector<char>& argument) {
  Thread& thread = CallerThread(kLoaderThread, kHelperStackSize);
  const uint32_t length = static_cast<uint32_t>(argument.size());
  // Rounds down to keep the stack aligned: a top of 0x88010000 and 33 bytes give 0x8800FFDF, then
  // 0x8800FFD8.
  const uint32_t copy = (thread.stackTop - length) & ~(kStackAlignment - 1);
  std::memcpy(memory_.Host(copy, length), argument.data(), length);
  const uint32_t saved = thread.stackTop;
  // Execute starts sp at stackTop, so lowering it puts the entry's frames below the argument and
  // not over it.
  thread.stackTop = copy;
  const int32_t result = Execute(thread, entry_, length, copy);
  thread.stackTop = saved;
  return result;
}

// Takes the guest stack before the kernel makes the thread, so a lack of memory is reported with
// no thread to undo. RunThreadEntry later picks up the entry, size and block recorded here.
int32_t Runtime::CreateThread(const char* name, uint32_t entry, int32_t priority, int32_t stackSize,
                              uint32_t attributes) {
  const int32_t block =
      machine_.memory->Allocate(kPartitionKernel, kMemoryLow, StackBytes(stackSize));
  if (block < 0) return kernel_error::kNoMemory;
  const int32_t id =
      sceKernelCreateThread(name, GuestThreadEntry, priority, stackSize, attributes, nullptr);
  if (id < 0) {
    // The kernel refused the thread, so nothing else will ever own this block.
    machine_.memory->Free(block);
    return id;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  created_[id] = {entry, stackSize, block};
  return id;
}

int32_t Runtime::ExitDeleteThread(int32_t status) {
  const int32_t id = machine_.scheduler->CurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = threads_.find(id);
    // The released flag keeps the block from being freed twice.
    if (found != threads_.end() && !found->second->released) {
      Thread& thread = *found->second;
      // Measured before released is set, since StackPeak then returns the stored figure, and
      // before the block is freed and can be reused.
      thread.peakAtRelease = StackPeak(thread);
      thread.released = true;
      machine_.memory->Free(thread.block);
    }
  }
  // Does not come back: the thread unwinds from here.
  return sceKernelExitDeleteThread(status);
}

int32_t Runtime::DeleteThread(int32_t id) {
  // The kernel decides first; if it refuses, the thread's stack and records stay untouched.
  const int32_t result = sceKernelDeleteThread(id);
  if (result < 0) return result;
  std::lock_guard<std::mutex> lock(mutex_);
  auto ran = threads_.find(id);
  if (ran != threads_.end()) {
    Thread& thread = *ran->second;
    if (!thread.released) {
      thread.peakAtRelease = StackPeak(thread);
      thread.released = true;
      machine_.memory->Free(thread.block);
    }
    // A thread that ran has the same block in created_ too; returning here keeps it from being
    // freed again below.
    return result;
  }
  // Never started: its stack was taken at the creation.
  auto made = created_.find(id);
  if (made != created_.end()) {
    machine_.memory->Free(made->second.block);
    created_.erase(made);
  }
  return result;
}

int32_t Runtime::RunThreadEntry(uint32_t argLength, void* argp) {
  const int32_t id = machine_.scheduler->CurrentThreadId();
  Created made;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied, not erased, so a second start of the same thread finds its entry again, and
    // CallerThread then gives back the existing record and stack. An id that CreateThread did not
    // record makes at() throw.
    made = created_.at(id);
  }
  Thread& thread = CallerThread("", made.stackSize, made.block);
  uint32_t top = thread.stackTop;
  uint32_t a1 = 0;
  if (argp != nullptr && argLength > 0) {
    // The kernel copies the argument block to the top of the new stack.
    top = (top - argLength) & ~(kStackAlignment - 1);
    uint8_t* host = memory_.Host(top, argLength);
    // Memory below the stack may well be mapped, so a valid host address alone does not show that
    // the block fits.
    if (host == nullptr || top < thread.stackLow)
      Die(thread, made.entry, "an argument block larger than its stack");
    std::memcpy(host, argp, argLength);
    a1 = top;
  }
  const uint32_t saved = thread.stackTop;
  thread.stackTop = top;
  // Without an argument block a1 is 0, but a0 still carries the length the caller gave.
  const int32_t result = Execute(thread, made.entry, argLength, a1);
  thread.stackTop = saved;
  return result;
}

// The devices hold a host function while startHandler_ holds the module's guest address. The
// module gets back its own earlier handler, or 0 if none was set or the earlier one was a host
// function. A handler of 0 removes the current one.
uint32_t Runtime::SwapStartHandler(uint32_t handler) {
  const StartModuleHandler previous =
      machine_.devices->SwapStartHandler(handler != 0 ? GuestStartHandler : nullptr);
  const uint32_t previousGuest = previous == GuestStartHandler ? startHandler_ : 0;
  startHandler_ = handler;
  return previousGuest;
}

// Lends the module's handler a copy of the record on the guest stack, passed in a0.
int32_t Runtime::RunStartHandler(ModuleRecord* record) {
  Thread& thread = CallerThread("", kHelperStackSize);
  const uint32_t size = AlignUp(sizeof(ModuleRecord), kStackAlignment);
  const uint32_t copy = thread.stackTop - size;
  std::memcpy(memory_.Host(copy, sizeof(ModuleRecord)), record, sizeof(ModuleRecord));
  const uint32_t saved = thread.stackTop;
  thread.stackTop = copy;
  const int32_t result = Execute(thread, startHandler_, copy, 0);
  thread.stackTop = saved;
  // Copied back so that changes the handler made to the record reach the kernel's own.
  std::memcpy(record, memory_.Host(copy, sizeof(ModuleRecord)), sizeof(ModuleRecord));
  return result;
}

// Stores each distinct text once, so asking again for the same text gives the same guest address.
// Returns 0 for a null text or when the page is full.
uint32_t Runtime::KernelText(const char* text) {
  if (text == nullptr) return 0;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text)) + 1;
  for (uint32_t at = kKernelTextStart; at < kernelTextUsed_;) {
    const char* stored = reinterpret_cast<const char*>(kernelPage_.data() + at);
    if (std::strcmp(stored, text) == 0) return kKernelPageAddress + at;
    // Texts lie end to end, each with its terminator: "ab" at 0x100 takes three bytes and the next
    // begins at 0x103.
    at += static_cast<uint32_t>(std::strlen(stored)) + 1;
  }
  if (kernelTextUsed_ < kKernelTextStart) kernelTextUsed_ = kKernelTextStart;
  if (kernelTextUsed_ + length > kKernelPageSize) return 0;
  std::memcpy(kernelPage_.data() + kernelTextUsed_, text, length);
  kernelTextUsed_ += length;
  return kKernelPageAddress + kernelTextUsed_ - length;
}

// Runs guest code from entry until it returns. The context lives on this host stack frame, so a
// service may wait, or call back into another Execute, without losing this one's registers.
int32_t Runtime::Execute(Thread& thread, uint32_t entry, uint32_t a0, uint32_t a1) {
  Context context;
  context.pc = entry;
  context.gpr[kA0] = a0;
  context.gpr[kA0 + 1] = a1;
  context.gpr[kSp] = thread.stackTop & ~(kStackAlignment - 1);
  context.gpr[kRa] = kReturnAddress;
  // Compiled MIPS code reaches its small data relative to gp, so it must be set before the first
  // instruction.
  context.gpr[kGp] = globalPointer_;
  while (true) {
    // Tells OnStub whose code is running. It is cleared after the run because Dispatch may wait
    // while another thread uses the processor.
    running_ = &thread;
    const RunResult run = cpu_->Run(context, kReturnAddress, kRunawayInstructions);
    running_ = nullptr;
    thread.instructions += run.instructions;
    if (run.stop == Stop::Returned) return static_cast<int32_t>(context.gpr[kV0]);
    // Die never returns, so a faulted run does not go on to Dispatch.
    if (run.stop == Stop::Fault) Die(thread, run.pc, run.fault);
    // OnStub met a bad pointer and left the text in heldFault_; the fault is placed at the return
    // address, which names the calling code and not the stub.
    if (run.stop == Stop::Held) Die(thread, context.gpr[kRa], heldFault_);
    Dispatch(thread, context, run.pc);
  }
}

// Looks only when a call is made, so an overrun shows at the thread's next kernel or library call.
// Both signs count: overwritten guard words, and an sp below the stack even if the guard is
// untouched.
bool Runtime::StackIntact(const Thread& thread, uint32_t sp) const {
  const uint8_t* guard = memory_.Host(thread.stackLow, kStackGuardWords * 4);
  for (uint32_t i = 0; guard != nullptr && i < kStackGuardWords; ++i) {
    uint32_t word;
    std::memcpy(&word, guard + 4 * i, 4);
    if (word != kStackPaint || sp < thread.stackLow) return false;
  }
  return true;
}

// The code ran since the last call, and the library for it: that is the
// time it took (an instruction a cycle).
uint64_t Runtime::UnchargedUs(const Thread& thread, uint64_t running) const {
  // The division drops part of a microsecond, but callers add only the whole ones to charged, so
  // the rest carries over. At 333 a microsecond, 1000 cycles give 3 us, 999 are charged and 1
  // waits for the next call.
  return (thread.instructions + running + thread.libraryCycles - thread.charged) /
         kInstructionsPerUs;
}

// The kernel's C library's own work for a call: its overhead and the bytes it moved.
void Runtime::ChargeLibrary(Thread& thread, const Call& call) const {
  if (!call.Library()) return;
  const CpuCosts& costs = machine_.scenario.costs;
  // Added after the service, so it is paid for at the thread's next call. At the default costs, a
  // call moving 100 bytes adds 20 + 100 = 120 cycles.
  thread.libraryCycles += costs.libraryCall + call.LibraryBytesMoved() * costs.libraryByte;
}

// A call of the C library from the processor's code hook, before its stub
// runs: when the time the code took since the last call can be charged
// without handing the processor on, it is served here, in the same order of
// steps as Dispatch takes, and the stub returns; otherwise the run stops
// there and Dispatch serves it.
void Runtime::OnStub(uint32_t address) {
  const Binding* binding = StubAt(address);
  if (binding == nullptr || !binding->inPlace || !machine_.scenario.mipsCallsInPlace)
    return;  // its syscall traps
  Context context;
  cpu_->ReadCall(context);
  // Otherwise Dispatch takes it from here, with the run's count.
  if (running_ == nullptr || !StackIntact(*running_, context.gpr[kSp]))
    return cpu_->TrapAt(address);
  Thread& thread = *running_;
  // The run is still going, so its instructions are not yet in thread.instructions and are passed
  // separately; Dispatch passes 0 because Execute has already added them.
  const uint64_t spentUs = UnchargedUs(thread, cpu_->Instructions());
  // Nothing in the thread has changed up to here, so Dispatch can compute and charge the same time
  // from the start.
  if (!machine_.scheduler->ChargeUsIfQuiet(spentUs)) return cpu_->TrapAt(address);
  // Moves the run's count so far into the thread, so that Execute adds only what runs after this
  // call.
  thread.instructions += cpu_->TakeInstructions();
  thread.charged += spentUs * kInstructionsPerUs;
  try {
    Call call(context, memory_);
    binding->service(call, *this);
    ChargeLibrary(thread, call);
  } catch (const BadPointer& e) {
    // Die waits forever, which must not happen inside Run; the text is kept and Execute raises the
    // fault once the run has stopped.
    heldFault_ = std::string(binding->name) + " was given a bad address " + e.what();
    return cpu_->Hold(address);
  }
  cpu_->SetResults(context);
}

// Serves a trapped call: checks the stack, charges the time the code took, runs the service, then
// sets pc to the return address. The processor is not running here, so the service may block.
void Runtime::Dispatch(Thread& thread, Context& context, uint32_t pc) {
  const Binding* binding = StubAt(pc);
  if (binding == nullptr) Die(thread, pc, "a syscall outside the import stubs");
  if (!StackIntact(thread, context.gpr[kSp])) {
    Die(thread, context.gpr[kRa],
        "its stack ran past its end (" + std::to_string(thread.stackEnd - thread.stackLow) +
            " bytes)");
  }
  const uint64_t spentUs = UnchargedUs(thread, 0);
  thread.charged += spentUs * kInstructionsPerUs;
  // Time moves before the service runs, so a service that reads the clock sees the code's own work
  // included.
  machine_.scheduler->ChargeUs(spentUs);
  try {
    Call call(context, memory_);
    const bool opening = binding->service == StreamOpenService();
    const bool closing = binding->service == StreamCloseService();
    // Only calls returning into the stream writer's code count as streams; with no symbol list
    // there are no such ranges and none are recorded.
    const bool streamCall = (opening || closing) && InStreamWriter(context.gpr[kRa]);
    const int32_t closed = static_cast<int32_t>(context.gpr[kA0]);
    // Must come before the service closes the file, because StreamClosing asks for the size
    // through the open handle.
    if (streamCall && closing) StreamClosing(closed);
    binding->service(call, *this);
    ChargeLibrary(thread, call);
    if (streamCall && opening) {
      // Must come after the service, which leaves the new handle in v0.
      StreamOpened(call.Text(0), context.gpr[kA0 + 1], static_cast<int32_t>(context.gpr[kV0]));
    }
  } catch (const BadPointer& e) {
    Die(thread, context.gpr[kRa],
        std::string(binding->name) + " was given a bad address " + e.what());
  }
  context.pc = context.gpr[kRa];
}

void Runtime::Die(Thread& thread, uint32_t pc, const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The first fault is kept; later ones are often its consequences and would hide the cause.
    if (!fault_) {
      fault_ = "fault in thread \"" + thread.name + "\" at " + Hex(pc) + " (" + SymbolAt(pc) +
               "): " + why;
    }
  }
  // The thread stops here for good; the run ends at the next quiet moment.
  while (true) machine_.scheduler->WaitUntil(WaitKind::Delay, kNeverUs);
}

void Runtime::StreamOpened(const char* path, uint32_t flags, int32_t fd) {
  if (fd < 0 || path == nullptr) return;
  StreamOpening record;
  record.threadId = machine_.scheduler->CurrentThreadId();
  record.devicePath = path;
  // A device path with no host path leaves this empty, and the stream is still recorded.
  record.hostPath = machine_.files->HostPath(path).value_or(std::filesystem::path());
  record.mode = (flags & kIoAppend) != 0 ? "ab" : "wb";
  record.openUs = machine_.scheduler->NowUs();
  const int index =
      machine_.probes->StreamOpened(std::move(record), machine_.scheduler->CallerIsPlugin());
  // Keeps the thread's count at the open; StreamClosing subtracts it, so 5000 at the open and
  // 12000 at the close report 7000.
  streams_[fd] = {index, InstructionsOfCaller()};
}

void Runtime::StreamClosing(int32_t fd) {
  auto found = streams_.find(fd);
  // Handles not opened by the stream writer have no entry here and are ignored.
  if (found == streams_.end()) return;
  const auto [index, atOpen] = found->second;
  machine_.probes->StreamInstructions(index, InstructionsOfCaller() - atOpen);
  machine_.probes->StreamClosed(index, machine_.files->Size(fd).value_or(0));
  // The kernel may hand the same number out again, and a stale entry would tie the new file to the
  // old stream.
  streams_.erase(found);
}

std::optional<std::string> Runtime::Fault() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fault_;
}

// Finds the deepest use by scanning up from the low end to the first word that lost its paint:
// 3000 painted bytes in a stack of 4096 give a peak of 1096. It takes no lock itself; its callers
// hold mutex_.
uint32_t Runtime::StackPeak(const Thread& thread) const {
  if (thread.released) return thread.peakAtRelease;
  const uint32_t size = thread.stackEnd - thread.stackLow;
  const uint8_t* low = memory_.Host(thread.stackLow, size);
  if (low == nullptr) return 0;
  uint32_t at = 0;
  while (at + 4 <= size) {
    uint32_t word;
    std::memcpy(&word, low + at, 4);
    if (word != kStackPaint) break;
    at += 4;
  }
  return size - at;
}

// Covers ended and deleted threads as well: their size comes from the kept stack bounds and their
// peak from the figure stored at release.
std::vector<CpuThreadReport> Runtime::Report() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<CpuThreadReport> reports;
  for (const auto& [id, thread] : threads_) {
    CpuThreadReport r;
    r.id = id;
    r.name = thread->name;
    r.instructions = thread->instructions;
    r.stackSize = thread->stackEnd - thread->stackLow;
    r.stackPeak = StackPeak(*thread);
    reports.push_back(r);
  }
  return reports;
}

uint64_t Runtime::InstructionsOfCaller() const {
  return InstructionsOf(machine_.scheduler->CurrentThreadId());
}

// Takes mutex_, so it must not be called with it held. The count moves when a run stops or a call
// is served in place, not with each instruction.
uint64_t Runtime::InstructionsOf(int32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = threads_.find(id);
  // A thread that never ran module code has no record and counts as 0.
  return found == threads_.end() ? 0 : found->second->instructions;
}

}  // namespace sim::mips
