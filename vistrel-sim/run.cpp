// One play of a scenario on the simulated handheld.
#include "run.h"

#include <cstring>
#include <system_error>

#include "shot_folder.h"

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
    shot.frameRestored = s.frameRestored;
    if (shots.size() < folders.size()) shot.folder = folders[shots.size()];
    shots.push_back(shot);
  }
  return shots;
}

// The module lies where the loader starts it from, so its folder exists, and
// the settings file beside it can be created.
void InstallModuleFolder(const sim::Machine& machine, const std::string& modulePath) {
  const std::optional<std::filesystem::path> host = machine.HostPath(modulePath);
  if (!host) return;
  std::error_code ignored;
  std::filesystem::create_directories(host->parent_path(), ignored);
}

}  // namespace

RunReport RunScenario(sim::Scenario scenario, uint64_t runForUs) {
  // Each capture opens its stream once, so the n-th shot stream pairs with
  // the n-th folder seen here. Declared first: the observer must not outlive it.
  std::vector<std::string> folders;
  const std::string modulePath = scenario.modulePath;
  sim::Machine machine(std::move(scenario));
  InstallModuleFolder(machine, modulePath);
  machine.OnStreamOpen([&folders](const sim::StreamRecord& stream) {
    if (stream.mode == kShotMode)
      folders.emplace_back(ShotFolderPath, strnlen(ShotFolderPath, kShotFolderPathSize));
  });
  machine.RunUntil(runForUs);

  RunReport report;
  report.endedQuietly = machine.Shutdown();
  report.shots = Shots(machine, folders);
  report.cacheClears = machine.CacheClears();
  for (const sim::ThreadInfo& t : machine.Threads()) {
    if (t.name == kMetadataThread) ++report.pbpThreads;
  }
  for (int32_t id : machine.PartitionIds()) {
    const sim::PartitionStats stats = machine.Partition(id);
    report.partitions[id] = {stats.peakBytes, stats.currentBytes};
  }
  report.threadsLeftSuspended = machine.ThreadsLeftSuspendedByPlugin();
  report.settings = Settings;
  report.frameWords = machine.FrameWords();
  return report;
}

}  // namespace vistrel_sim
