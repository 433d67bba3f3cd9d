// The machine's life: boot from a scenario, play in virtual time, end with
// every simulated thread stopped and joined.
#include <stdexcept>

#include "devices.h"
#include "files.h"
#include "launch.h"
#include "machine_state.h"
#include "partitions.h"
#include "plugin_module.h"
#include "probes.h"
#include "scheduler.h"

namespace sim {
namespace {

// Builds, runs and takes down the one live simulated machine, and forwards the host's queries to
// its parts. Construction publishes the state through g_current, loads the module file if the
// scenario asks for it, then boots. RunUntil and RunFor hand control to the scheduler. Shutdown
// ends the threads but keeps the state, so results can still be read until the destructor frees
// it.
MachineState* g_current = nullptr;

constexpr uint64_t kShutdownGraceUs = 60 * kMicrosPerSecond;

}  // namespace

void InstallOnDevice(const Scenario& scenario, const std::string& devicePath,
                     const std::filesystem::path& hostFile) {
  // Throws every time it is called, so the lines after a check may rely on it: host is
  // dereferenced below only because an empty one has already left here.
  auto refuse = [&](const std::string& why) {
    throw ModuleLoadError("cannot install " + devicePath + ": " + why);
  };
  if (devicePath.rfind("disc0:", 0) == 0) refuse("a disc cannot be written");
  std::optional<std::filesystem::path> host = FileSystem(scenario).HostPath(devicePath);
  if (!host || host->filename().empty()) refuse("not a file on a storage device");
  // With an error code the filesystem calls report failure instead of throwing, so both steps end
  // in the same ModuleLoadError. The copy is skipped when the directories could not be made.
  std::error_code error;
  std::filesystem::create_directories(host->parent_path(), error);
  if (!error)
    std::filesystem::copy_file(hostFile, *host, std::filesystem::copy_options::overwrite_existing,
                               error);
  if (error) refuse(error.message());
}

MachineState* CurrentMachine() {
  return g_current;
}

// Devices come first: they refuse a frame that cannot be shown before
// anything else is built.
MachineState::MachineState(Scenario s)
    : scenario(std::move(s)),
      devices(std::make_unique<Devices>(scenario)),
      scheduler(std::make_unique<Scheduler>(scenario.costs, scenario.watchdogMs)),
      files(std::make_unique<FileSystem>(scenario)),
      memory(std::make_unique<Partitions>(scenario)),
      probes(std::make_unique<Probes>(*devices)) {}

// The threads go first: they may still hold pointers into the other parts,
// and run the module's code.
MachineState::~MachineState() {
  // Destroying the scheduler unwinds and joins the host threads, which needs the module's code
  // still loaded. Implicit destruction runs against the order of declaration and would drop module
  // before scheduler.
  scheduler.reset();
  module.reset();
}

Machine::Machine(Scenario scenario) {
  if (g_current != nullptr) throw std::logic_error("another Machine is alive");
  state_ = std::make_unique<MachineState>(std::move(scenario));
  // Set before booting, because kernel services find the machine through CurrentMachine().
  g_current = state_.get();
  try {
    if (state_->scenario.loadModuleFile)
      state_->module = std::make_unique<PluginModule>(*state_->files, state_->scenario.modulePath);
    BootLaunch(*state_);
  } catch (...) {  // no host threads left: the host may have refused one
    // A constructor that throws gets no destructor call, so the cleanup happens here. A g_current
    // left set would dangle and make every later Machine refuse to start.
    state_.reset();
    g_current = nullptr;
    throw;
  }
}

Machine::~Machine() {
  Shutdown();
  state_.reset();
  g_current = nullptr;
}

void Machine::RunUntil(uint64_t untilUs) {
  if (state_->shutDown) return;
  state_->scheduler->Run(untilUs);
}

void Machine::RunFor(uint64_t durationUs) {
  RunUntil(NowUs() + durationUs);
}

// Lets virtual time run on until no transfer waits and no file handle is open, or until the grace
// period is over, which gives false. Later calls, the destructor's included, return the stored
// answer.
bool Machine::Shutdown() {
  MachineState& state = *state_;
  if (state.shutDown) return state.quietAtEnd;
  Scheduler& scheduler = *state.scheduler;
  // Run calls this with its mutex released, which AnyTransfer needs since it takes the same one.
  auto quiet = [&] { return !scheduler.AnyTransfer() && state.files->OpenHandles() == 0; };
  state.quietAtEnd = scheduler.Run(scheduler.NowUs() + kShutdownGraceUs, quiet);
  // Must follow Run's return: EndAll does nothing while the loop is running.
  scheduler.EndAll();
  state.shutDown = true;
  return state.quietAtEnd;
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

std::vector<ThreadInfo> Machine::Threads() const {
  return state_->scheduler->Threads();
}
int Machine::ThreadsLeftSuspendedByPlugin() const {
  return state_->scheduler->LeftSuspendedByPlugin();
}
std::vector<StreamRecord> Machine::Streams() const {
  return state_->probes->Streams();
}
void Machine::OnStreamOpen(std::function<void(const StreamRecord&)> observer) {
  state_->probes->OnStreamOpen(std::move(observer));
}

std::optional<int32_t> Machine::ModuleStartResult() const {
  return state_->moduleStartResult;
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
