// One play of a scenario on the simulated handheld.
#include "run.h"

#include <algorithm>
#include <cstring>

namespace vistrel_sim {
namespace {

constexpr const char* kShotMode = "wb";  // the capture's stream; nothing else writes so
constexpr const char* kMetadataThread = "PBPThread";

std::vector<ShotReport> Shots(const sim::Machine& machine,
                              const std::vector<std::string>& folders) {
  std::vector<ShotReport> shots;
  for (const sim::StreamRecord& s : machine.Streams()) {
    if (s.mode != kShotMode) continue;
    ShotReport shot;
    shot.triggerUs = s.triggerUs;
    shot.devicePath = s.devicePath;
    shot.hostPath = s.hostPath.string();
    shot.bytes = s.bytes;
    shot.freezeHostUs = s.freezeHostUs;
    shot.freezeVirtualUs = s.freezeVirtualUs;
    shot.frameRestored = s.frameRestored;
    shot.drawsDuringCapture = s.drawsDuringCapture;
    if (shots.size() < folders.size()) shot.folder = folders[shots.size()];
    shots.push_back(shot);
  }
  return shots;
}

ModuleInspection Inspect(const sim::Machine& machine) {
  ModuleInspection inspection{};
  auto call = reinterpret_cast<SimInspectModuleCall>(machine.ModuleSymbol(kSimInspectModuleSymbol));
  if (call) call(&inspection);
  return inspection;
}

}  // namespace

RunReport RunScenario(sim::Scenario scenario, const std::filesystem::path& moduleFile,
                      uint64_t runForUs) {
  // Each capture opens its stream once, so the n-th shot stream pairs with
  // the n-th folder seen here. Declared first: the observer must not outlive it.
  std::vector<std::string> folders;
  sim::InstallOnDevice(scenario, scenario.modulePath, moduleFile);
  scenario.loadModuleFile = true;
  sim::Machine machine(std::move(scenario));
  machine.OnStreamOpen([&folders, &machine](const sim::StreamRecord& stream) {
    if (stream.mode != kShotMode) return;
    const ModuleInspection inspection = Inspect(machine);
    folders.emplace_back(inspection.ShotFolderPath,
                         strnlen(inspection.ShotFolderPath, sizeof inspection.ShotFolderPath));
  });
  machine.RunUntil(runForUs);

  RunReport report;
  report.endedQuietly = machine.Shutdown();
  report.shots = Shots(machine, folders);
  report.cacheClears = machine.CacheClears();
  for (const sim::ThreadInfo& t : machine.Threads()) {
    if (t.name == kMetadataThread) ++report.pbpThreads;
    StackReport& stack = report.stacks[t.name];
    stack.stackSize = std::max(stack.stackSize, t.stackSize);
    stack.peakBytes = std::max(stack.peakBytes, t.stackPeakBytes);
  }
  for (int32_t id : machine.PartitionIds()) {
    const sim::PartitionStats stats = machine.Partition(id);
    report.partitions[id] = {stats.peakBytes, stats.currentBytes};
  }
  report.threadsLeftSuspended = machine.ThreadsLeftSuspendedByPlugin();
  report.settings = Inspect(machine);
  report.frameWords = machine.FrameWords();
  return report;
}

}  // namespace vistrel_sim
