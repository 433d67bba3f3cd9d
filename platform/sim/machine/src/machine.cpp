// The machine's life: boot from a scenario, play in virtual time, end with
// every simulated thread stopped and joined.
#include "sim/machine/machine.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sim/devices/devices.h"
#include "sim/kernel/streams.h"
#include "sim/machine/launch.h"
#include "sim/machine/plugin_lists.h"
#include "sim/machine/plugin_module.h"
#include "sim/memory/partitions.h"
#include "sim/runtime/module_check.h"
#include "sim/runtime/runtime.h"
#include "sim/state/faults.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/storage/files.h"
#include "sim/threads/scheduler.h"

namespace sim {
namespace {

// A borrowed pointer to the live machine's state, which Machine owns. It is null while no Machine
// exists, and the constructor reads it to refuse a second one.
MachineState* g_current = nullptr;

constexpr uint64_t kShutdownGraceUs = 60 * kMicrosPerSecond;
// Longer than any wait between two runs of a thread that finishes work (the
// watcher polls every 100 ms): a second in which none but the game's drawing
// threads ran, and no transfer moved, means nothing else can.
constexpr uint64_t kStallWindowUs = kMicrosPerSecond;

}  // namespace

std::optional<std::string> InstallProblem(const Scenario& scenario, const std::string& devicePath) {
  namespace fs = std::filesystem;
  if (devicePath.rfind("disc0:", 0) == 0) return "a disc cannot be written";
  std::optional<fs::path> host = FileSystem(scenario).HostPath(devicePath);
  // HostPath gives nothing for an unknown device or a path that leaves its device. An empty
  // filename means the host path ends in a separator and so names no file.
  if (!host || host->filename().empty()) return "not a file on a storage device";
  std::error_code error;
  if (fs::is_directory(*host, error)) return "a folder is in its place";
  if (FileSystem(scenario).LinkOnTheWay(devicePath))
    return "a link is in its place or on its way, and the handheld's FAT has none";
  // The nearest level that exists must be a folder; the device's root is one.
  for (fs::path level = host->parent_path(); !level.empty() && level != level.parent_path();
       level = level.parent_path()) {
    // Levels that do not exist yet are passed over, since Install creates them: for a/b/c/file
    // with only a present, c and b are skipped and a decides. symlink_status looks at the entry
    // itself, so a dangling link counts as present and then fails the folder test.
    if (!fs::exists(fs::symlink_status(level, error))) continue;
    if (fs::is_directory(level, error)) break;
    return "a file is in the way";
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> HostPathOnDevice(const Scenario& scenario,
                                                      const std::string& devicePath) {
  // A FileSystem built for this one call does the mapping, so no Machine has to be alive.
  return FileSystem(scenario).HostPath(devicePath);
}

std::optional<std::string> ModuleFileProblem(const std::filesystem::path& hostFile, bool mipsCpu) {
  std::error_code error;
  if (std::filesystem::is_directory(hostFile, error)) return "a folder, not a module file";
  if (!std::filesystem::is_regular_file(hostFile, error)) return "no such file";
  std::ifstream in(hostFile, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets the stream's failbit, so neither good() nor eof() holds and the file is
  // reported here, before its empty contents reach a module check.
  if (!in.good() && !in.eof()) return "cannot be read";
  if (!mipsCpu) return HostModuleProblem(bytes);
  try {
    // The check reports a bad file by throwing. Only ModuleFormatError becomes a returned reason;
    // other exceptions pass on to the caller.
    mips::CheckModuleFile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  } catch (const mips::ModuleFormatError& e) {
    return std::string("not a module file for the handheld (") + e.what() + ")";
  }
  return std::nullopt;
}

namespace {

// Shared by both public installers; options decides what happens to a file already there. Returns
// true when it copied and false when it kept what was there; failures leave as ModuleLoadError
// through refuse.
bool Install(const Scenario& scenario, const std::string& devicePath,
             const std::filesystem::path& hostFile, std::filesystem::copy_options options) {
  auto refuse = [&](const std::string& why) {
    throw ModuleLoadError("cannot install " + devicePath + ": " + why);
  };
  std::optional<std::filesystem::path> host = FileSystem(scenario).HostPath(devicePath);
  std::error_code error;
  // A file already there is kept as it is, whatever it is: nothing is written.
  const bool keep = options == std::filesystem::copy_options::skip_existing;
  // This must come before InstallProblem, which would refuse a folder or a link at the path that
  // is to be kept. symlink_status makes a dangling link count as present too.
  if (keep && host && std::filesystem::exists(std::filesystem::symlink_status(*host, error)))
    return false;
  // Past this line host holds a path, because InstallProblem reports a problem whenever HostPath
  // gives none. The dereferences below rely on that.
  if (std::optional<std::string> problem = InstallProblem(scenario, devicePath)) refuse(*problem);
  std::filesystem::create_directories(host->parent_path(), error);
  bool copied = false;
  // The copy is skipped when the folders could not be made, so error still holds that first cause
  // for the message. A missing hostFile also ends up in error.
  if (!error) copied = std::filesystem::copy_file(hostFile, *host, options, error);
  if (error) refuse(error.message());
  return copied;
}

}  // namespace

void InstallOnDevice(const Scenario& scenario, const std::string& devicePath,
                     const std::filesystem::path& hostFile) {
  Install(scenario, devicePath, hostFile, std::filesystem::copy_options::overwrite_existing);
}

bool InstallOnDeviceIfAbsent(const Scenario& scenario, const std::string& devicePath,
                             const std::filesystem::path& hostFile) {
  return Install(scenario, devicePath, hostFile, std::filesystem::copy_options::skip_existing);
}

MachineState* CurrentMachine() {
  return g_current;
}

// Devices come first: they refuse a frame that cannot be shown before
// anything else is built.
MachineState::MachineState(Scenario s)
    : scenario(std::move(s)),
      devices(std::make_unique<Devices>(scenario)),
      // MIPS code has a limit of its own, counted in instructions.
      scheduler(
          std::make_unique<Scheduler>(scenario.costs, scenario.mipsCpu ? 0 : scenario.watchdogMs)),
      files(std::make_unique<FileSystem>(scenario)),
      memory(std::make_unique<Partitions>(scenario)),
      probes(std::make_unique<Probes>(*devices, scheduler.get())),
      faults(std::make_unique<FaultPlan>(scenario.faults)) {
  // The hooks are set in the body because they reach across parts that must all exist by then.
  // They capture this, so the state must stay at one address; Machine keeps it on the heap.
  files->SetClock([this] { return scheduler->NowUs(); });
  scheduler->SetCallObserver([this](int32_t threadId) { probes->KernelCalled(threadId); });
  scheduler->SetEntryObserver([this](int32_t threadId) { probes->KernelEntered(threadId); });
  scheduler->SetTouchPricer([this](int32_t threadId, uint64_t pixels) {
    return probes->PriceFrameReads(threadId, pixels, scenario.costs);
  });
}

// The threads go first: they may still hold pointers into the other parts,
// and run the module's code.
MachineState::~MachineState() {
  // The clock given to files reads through scheduler, which is null from here on, so nothing
  // destroyed later may ask for the time.
  scheduler.reset();
  module.reset();
  mips.reset();
}

Machine::Machine(Scenario scenario) {
  if (g_current != nullptr) throw std::logic_error("another Machine is alive");
  state_ = std::make_unique<MachineState>(std::move(scenario));
  // Set before the module is loaded and the threads are created, so a kernel service called from
  // there finds this machine. While MachineState is being constructed, CurrentMachine still gives
  // null.
  g_current = state_.get();
  try {
    const Scenario& s = state_->scenario;
    state_->pluginLists = ReadPluginLists(*state_->files, s);
    // A module the lists do not start is not loaded either.
    const bool load = s.loadModuleFile && state_->pluginLists.start;
    // mipsCpu wins over hostModuleFile, and the device path is the last choice. If none of the
    // branches runs, the loader thread falls back on the scenario's plugin function, provided the
    // lists start it.
    if (load && s.mipsCpu) {
      state_->mips = std::make_unique<mips::Runtime>(
          *state_, ReadModuleBytes(*state_->files, s.modulePath), s.modulePath, s.moduleSymbols);
    } else if (load && !s.hostModuleFile.empty()) {
      state_->module = std::make_unique<PluginModule>(s.hostModuleFile);
    } else if (load) {
      state_->module = std::make_unique<PluginModule>(*state_->files, s.modulePath);
    }
    BootLaunch(*state_);
  } catch (...) {  // no host threads left: the host may have refused one
    // A constructor that throws gets no destructor call, so the cleanup is done by hand. A
    // g_current left set would dangle and make each later Machine throw.
    state_.reset();
    g_current = nullptr;
    throw;
  }
}

Machine::~Machine() {
  Shutdown();
  // g_current is cleared only after the state is gone, so code that runs during the teardown can
  // still find the machine.
  state_.reset();
  g_current = nullptr;
}

void Machine::RunUntil(uint64_t untilUs) {
  if (state_->shutDown) return;
  const uint64_t offAt = state_->scenario.powerOffUs;
  // With powerOffUs at 5,000,000, RunUntil(8,000,000) plays to 5,000,000 and then powers off,
  // while RunUntil(4,000,000) just plays. Zero means the scenario has no power cut.
  const bool switchedOff = offAt > 0 && untilUs >= offAt;
  // A fault in the module's MIPS code ends the run once every thread waits.
  const bool faulted =
      state_->scheduler->Run(switchedOff ? offAt : untilUs, [this] { return Fault().has_value(); });
  // Run gives true when its stop condition ended it. A fault before the cut therefore leaves the
  // machine on, with PoweredOff still false.
  if (switchedOff && !faulted) PowerOff();
}

void Machine::RunFor(uint64_t durationUs) {
  RunUntil(NowUs() + durationUs);
}

bool Machine::Shutdown() {
  MachineState& state = *state_;
  // After PowerOff this returns quietAtEnd as it stood, since PowerOff does not set it.
  if (state.shutDown) return state.quietAtEnd;
  Scheduler& scheduler = *state.scheduler;
  auto quiet = [&] { return !scheduler.AnyTransfer() && state.files->OpenHandles() == 0; };
  const uint64_t graceEnd = scheduler.NowUs() + kShutdownGraceUs;
  state.quietAtEnd = false;
  while (scheduler.NowUs() < graceEnd) {
    const uint64_t ran = scheduler.WorkRanCycles();
    // Plays in slices of at most one second, so a stall is noticed soon. Called at 10 s, the grace
    // ends at 70 s and the slices aim for 11 s, 12 s and so on; min keeps a slice from aiming past
    // the end.
    if (scheduler.Run(std::min(graceEnd, scheduler.NowUs() + kStallWindowUs), quiet)) {
      state.quietAtEnd = true;
      break;
    }
    // An unchanged count means no thread but the drawing ones ran in this slice. A transfer under
    // way still counts as progress, because its end can wake a waiting thread.
    if (scheduler.WorkRanCycles() == ran && !scheduler.AnyTransfer()) {
      // Nothing left open is as good as a quiet moment; the drawing goes on.
      state.stalledAtEnd = true;
      state.quietAtEnd = state.files->OpenHandles() == 0;
      break;
    }
  }
  // The order matters: the list is taken while the threads still stand where they waited, and the
  // streams are dropped once no thread is left to use them. The other parts stay alive for
  // inspection until the destructor.
  state.threadsAtEnd = scheduler.Threads();
  scheduler.EndAll();
  DropOpenStreams();
  state.shutDown = true;
  return state.quietAtEnd;
}

void Machine::PowerOff() {
  MachineState& state = *state_;
  if (state.shutDown) return;
  // The probes learn of the cut before any thread is stopped. The rest follows Shutdown's order,
  // without the wait for a quiet moment.
  state.probes->PowerCut();
  state.threadsAtEnd = state.scheduler->Threads();
  state.scheduler->EndAll();
  DropOpenStreams();
  state.poweredOff = true;
  state.shutDown = true;
}

std::vector<ThreadInfo> Machine::ThreadsAtEnd() const {
  // Filled by Shutdown or PowerOff just before the threads are stopped; Threads asks the scheduler
  // at the time of the call instead.
  return state_->threadsAtEnd;
}

bool Machine::Stalled() const {
  return state_->stalledAtEnd;
}

bool Machine::PoweredOff() const {
  return state_->poweredOff;
}

uint64_t Machine::NowUs() const {
  return state_->scheduler->NowUs();
}
uint32_t Machine::ControllerStamp() const {
  return state_->devices->Stamp(NowUs());
}
uint64_t Machine::KernelCalls() const {
  return state_->scheduler->KernelCalls();
}

std::vector<uint32_t> Machine::FrameWords() const {
  return state_->devices->FrameWords();
}
void Machine::SetFrameWords(const std::vector<uint32_t>& words) {
  state_->devices->SetFrameWords(words);
}
int32_t Machine::BufferWidth() const {
  return state_->devices->BufferWidth();
}
int32_t Machine::PixelFormat() const {
  return state_->devices->PixelFormat();
}

PartitionStats Machine::Partition(int32_t id) const {
  return state_->memory->Stats(id);
}
std::vector<int32_t> Machine::PartitionIds() const {
  return state_->memory->Ids();
}
uint32_t Machine::CacheClears() const {
  return state_->files->CacheClears();
}
FaultCounts Machine::ServiceCounts() const {
  return state_->faults->Counts();
}
std::vector<CountedWrite> Machine::CountedWrites() const {
  return state_->faults->Writes();
}
uint32_t Machine::UnclearedPeeks() const {
  return state_->faults->UnclearedPeeks();
}

std::vector<ThreadInfo> Machine::Threads() const {
  return state_->scheduler->Threads();
}
int Machine::ThreadsLeftSuspendedByPlugin() const {
  return state_->scheduler->LeftSuspendedByPlugin();
}
std::vector<ShotRecord> Machine::Streams() const {
  return state_->probes->Streams();
}
std::vector<PollRecord> Machine::Polls() const {
  return state_->probes->Polls();
}
std::vector<FileOpenRecord> Machine::FileOpens() const {
  return state_->probes->FileOpens();
}
std::vector<FileRecord> Machine::FileWrites() const {
  return state_->probes->FileWrites();
}
void Machine::OnStreamOpen(std::function<void(const ShotRecord&)> observer) {
  state_->probes->OnStreamOpen(std::move(observer));
}

PluginListsReport Machine::PluginLists() const {
  return state_->pluginLists;
}

std::optional<int32_t> Machine::ModuleStartResult() const {
  // Empty until the loader thread's call of module_start returns, and it stays empty when the
  // lists do not start the module.
  return state_->moduleStartResult;
}

void* Machine::ModuleData(const std::string& name, uint32_t size) const {
  // Null for a host build, whose symbols ModuleSymbol finds instead. With a plain plugin function
  // from the scenario both give null.
  return state_->mips ? state_->mips->SymbolData(name, size) : nullptr;
}

std::optional<std::string> Machine::Fault() const {
  // RunUntil uses this as its stop condition, so without a MIPS module that condition never holds.
  return state_->mips ? state_->mips->Fault() : std::nullopt;
}

std::vector<CpuThreadReport> Machine::CpuThreads() const {
  return state_->mips ? state_->mips->Report() : std::vector<CpuThreadReport>();
}

uint64_t Machine::InstructionsOfCaller() const {
  return state_->mips ? state_->mips->InstructionsOfCaller() : 0;
}

void* Machine::ModuleSymbol(const std::string& name) const {
  return state_->module ? state_->module->Symbol(name) : nullptr;
}

std::optional<std::filesystem::path> Machine::HostPath(const std::string& devicePath) const {
  return state_->files->HostPath(devicePath);
}
std::optional<uint64_t> Machine::FreeBytes(const std::string& device) const {
  return state_->files->FreeBytes(device);
}

}  // namespace sim
