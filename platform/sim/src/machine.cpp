// The machine's life: boot from a scenario, play, end.
// (First cut: state only; the run loop comes with the scheduler.)
#include "machine_state.h"

#include "files.h"
#include "partitions.h"
#include "probes.h"
#include "scheduler.h"

namespace sim {
namespace {
MachineState* g_current = nullptr;
}

class Devices {};

MachineState* CurrentMachine() { return g_current; }

MachineState::MachineState(Scenario s)
    : scenario(std::move(s)),
      scheduler(std::make_unique<Scheduler>()),
      files(std::make_unique<FileSystem>(scenario)),
      memory(std::make_unique<Partitions>(scenario)),
      probes(std::make_unique<Probes>()) {}

MachineState::~MachineState() = default;

Machine::Machine(Scenario scenario) : state_(std::make_unique<MachineState>(std::move(scenario))) {
  g_current = state_.get();
}

Machine::~Machine() { g_current = nullptr; }

void Machine::RunUntil(uint64_t) {}
void Machine::RunFor(uint64_t) {}
bool Machine::Shutdown() { return true; }
uint64_t Machine::NowUs() const { return 0; }
std::optional<std::filesystem::path> Machine::HostPath(const std::string& devicePath) const {
  return state_->files->HostPath(devicePath);
}
std::optional<uint64_t> Machine::FreeBytes(const std::string& device) const {
  return state_->files->FreeBytes(device);
}
PartitionStats Machine::Partition(int32_t id) const { return state_->memory->Stats(id); }
std::vector<int32_t> Machine::PartitionIds() const { return state_->memory->Ids(); }
uint32_t Machine::CacheClears() const { return state_->files->CacheClears(); }

}  // namespace sim
