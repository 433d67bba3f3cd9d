// One play of a scenario on the simulated handheld.
#include "run.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "module_choice.h"
#include "pscm_file.h"
#include "run_outcomes.h"
#include "settings/plugin_settings.h"

namespace vistrel_sim {
namespace {

constexpr const char* kShotMode = "wb";  // the capture's stream; nothing else writes so
constexpr const char* kPscmName = "PSCM.DAT";
// The run is played in slices of virtual time, between which its progress
// shows; playing on from where a slice stopped is the same as one long play.
constexpr uint64_t kSliceUs = 250000;

size_t ShotsSoFar(const sim::Machine& machine) {
  size_t shots = 0;
  for (const sim::ShotRecord& s : machine.Streams()) {
    if (s.mode == kShotMode) ++shots;
  }
  return shots;
}

void Play(sim::Machine& machine, uint64_t runForUs, Progress* progress) {
  for (uint64_t at = 0; at < runForUs;) {
    at = std::min(runForUs, at + kSliceUs);
    machine.RunUntil(at);
    if (progress != nullptr && progress->Due())
      progress->Show(machine.NowUs(), ShotsSoFar(machine));
  }
  if (progress != nullptr) progress->Clear();
}

std::vector<ShotReport> Shots(const sim::Machine& machine,
                              const std::vector<std::string>& folders) {
  std::vector<ShotReport> shots;
  for (const sim::ShotRecord& s : machine.Streams()) {
    if (s.mode != kShotMode) continue;
    ShotReport shot;
    static_cast<sim::ShotRecord&>(shot) = s;
    shot.encodeVirtualUs = s.closeUs > s.triggerUs ? s.closeUs - s.triggerUs : 0;
    // Every partition of the model, those the shot took nothing from at 0.
    for (int32_t id : machine.PartitionIds()) shot.partitionPeaks.emplace(id, 0);
    // A shot that failed keeps its temporary name, and its file is gone.
    std::error_code error;
    shot.kept =
        !HasTemporarySuffix(s.devicePath) && std::filesystem::is_regular_file(s.hostPath, error);
    if (shots.size() < folders.size()) shot.folder = folders[shots.size()];
    shots.push_back(shot);
  }
  // A later shot of the same name replaced the file: the bytes are its own.
  std::set<std::string> replaced;
  for (auto shot = shots.rbegin(); shot != shots.rend(); ++shot) {
    if (!shot->kept) continue;
    shot->replaced = !replaced.insert(shot->hostPath.string()).second;
    shot->kept = !shot->replaced;
  }
  return shots;
}

// A text global of the MIPS module, read by symbol; left empty when absent.
template <size_t N>
void ReadText(const sim::Machine& machine, const char* symbol, char (&text)[N]) {
  if (const void* bytes = machine.ModuleData(symbol, N)) {
    std::memcpy(text, bytes, N);
    text[N - 1] = '\0';
  }
}

// The MIPS module has no inspection call: its globals are read by symbol.
ModuleInspection InspectMips(const sim::Machine& machine) {
  ModuleInspection inspection{};
  // The record's layout is the handheld's too: it is taken whole.
  if (const void* bytes = machine.ModuleData("Settings", sizeof inspection.settings)) {
    std::memcpy(&inspection.settings, bytes, sizeof inspection.settings);
    inspection.settings.ScreenshotName[kScreenshotNameSize - 1] = '\0';
  }
  ReadText(machine, "ShotFolderPath", inspection.ShotFolderPath);
  ReadText(machine, "GameId", inspection.GameId);
  ReadText(machine, "LaunchPath", inspection.LaunchPath);
  return inspection;
}

// The plugin's own writes of a PSCM.DAT that it did not remove again.
std::vector<PscmReport> PscmFiles(const sim::Machine& machine) {
  std::vector<int32_t> pluginThreads;
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.byPlugin) pluginThreads.push_back(t.id);
  std::vector<PscmReport> files;
  for (const sim::FileRecord& f : machine.FileWrites()) {
    if (f.removed || f.hostPath.filename() != kPscmName) continue;
    if (std::find(pluginThreads.begin(), pluginThreads.end(), f.threadId) == pluginThreads.end())
      continue;
    PscmReport file;
    file.devicePath = f.devicePath;
    file.hostPath = f.hostPath.string();
    file.openUs = f.openUs;
    file.closeUs = f.closeUs;
    try {
      const PscmContents contents = ReadPscm(ReadWholeFile(f.hostPath).value_or(""));
      file.sfoBytes = contents.sections[kSectionParamSfo].length;
      file.icon0Bytes = contents.sections[kSectionIcon0].length;
      file.pic1Bytes = contents.sections[kSectionPic1].length;
      file.valid = true;
    } catch (const PscmError&) {
      file.valid = false;
    }
    files.push_back(file);
  }
  return files;
}

// Each shipped picture goes beside the module unless the stick has its own.
void InstallPictures(const sim::Scenario& scenario, const std::filesystem::path& picturesDir) {
  const size_t slash = scenario.modulePath.rfind('/');
  if (slash == std::string::npos) return;
  const std::string folder = scenario.modulePath.substr(0, slash + 1);
  for (const char* name : kShippedPictures) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(picturesDir / name, error)) continue;
    sim::InstallOnDeviceIfAbsent(scenario, folder + name, picturesDir / name);
  }
}

// What the end of the run left unfinished: files still open, and the
// plugin's threads that wanted the processor and did not get it.
void StillOpen(const sim::Machine& machine, RunReport& report) {
  const std::vector<sim::ThreadInfo> threads = machine.Threads();
  auto nameOf = [&threads](int32_t id) {
    for (const sim::ThreadInfo& t : threads)
      if (t.id == id) return t.name;
    return std::string();
  };
  for (const sim::FileRecord& f : machine.FileWrites())
    if (!f.closed) report.openAtEnd.push_back({f.devicePath, nameOf(f.threadId)});
  // Switched off, a thread stops wherever it is: not for want of the processor.
  if (report.poweredOff) return;
  for (const sim::ThreadInfo& t : machine.ThreadsAtEnd())
    if (t.byPlugin && t.ready && !t.deleted) report.starvedAtEnd.push_back(t.name);
}

ModuleInspection Inspect(const sim::Machine& machine) {
  ModuleInspection inspection{};
  if (InspectThrough(machine.ModuleSymbol(kSimInspectModuleSymbol), &inspection)) return inspection;
  return InspectMips(machine);
}

}  // namespace

const char* const kShippedPictures[3] = {"default_icon0.png", "default_pic1.png", "xmb_pic1.png"};

RunReport RunScenario(sim::Scenario scenario, const std::filesystem::path& moduleFile,
                      const std::filesystem::path& stickModule,
                      const std::filesystem::path& picturesDir, uint64_t runForUs,
                      Progress* progress) {
  // Each capture opens its stream once, so the n-th shot stream pairs with
  // the n-th folder seen here. Declared first: the observer must not outlive it.
  std::vector<std::string> folders;
  // A file that would not load is never copied onto the stick.
  if (std::optional<std::string> problem = sim::ModuleFileProblem(moduleFile, scenario.mipsCpu))
    throw sim::ModuleLoadError("cannot load module file " + moduleFile.string() +
                               " (--module-file): " + *problem);
  std::vector<std::string> notes = PutModuleOnStick(scenario, moduleFile, stickModule);
  InstallPictures(scenario, picturesDir);
  scenario.loadModuleFile = true;
  const std::string settingsPath = SettingsDevicePath(scenario.modulePath);
  sim::Machine machine(std::move(scenario));
  // Read before the plugin may create it, as the plugin reads it at its start.
  std::vector<SettingsLineNote> settingsNotes;
  if (std::optional<std::filesystem::path> host = machine.HostPath(settingsPath))
    settingsNotes = SettingsFileNotes(*host);
  machine.OnStreamOpen([&folders, &machine](const sim::ShotRecord& stream) {
    if (stream.mode != kShotMode) return;
    const ModuleInspection inspection = Inspect(machine);
    folders.emplace_back(inspection.ShotFolderPath,
                         strnlen(inspection.ShotFolderPath, sizeof inspection.ShotFolderPath));
  });
  Play(machine, runForUs, progress);

  RunReport report;
  report.notes = std::move(notes);
  report.pluginLists = machine.PluginLists();
  report.endedQuietly = machine.Shutdown();
  report.poweredOff = machine.PoweredOff();
  report.stalled = machine.Stalled();
  StillOpen(machine, report);
  report.shots = Shots(machine, folders);
  report.unopenedShots = UnopenedShots(machine);
  report.pbpResults = PbpResults(machine);
  report.cacheClears = machine.CacheClears();
  for (const sim::ThreadInfo& t : machine.Threads()) {
    if (t.name == kMetadataThread) ++report.pbpThreads;
    StackReport& stack = report.stacks[t.name];
    stack.stackSize = std::max(stack.stackSize, t.stackSize);
    stack.peakBytes = std::max(stack.peakBytes, t.stackPeakBytes);
  }
  report.pscm = PscmFiles(machine);
  for (int32_t id : machine.PartitionIds()) {
    const sim::PartitionStats stats = machine.Partition(id);
    report.partitions[id] = {stats.peakBytes, stats.currentBytes};
  }
  report.threadsLeftSuspended = machine.ThreadsLeftSuspendedByPlugin();
  report.module = Inspect(machine);
  report.skippedPolls =
      SkippedPolls(machine.Polls(), machine.Streams(), machine.FileOpens(),
                   report.module.settings.ScreenshotKey, report.module.settings.KeyTimeout);
  report.frameWords = machine.FrameWords();
  report.fault = machine.Fault();
  report.cpuThreads = machine.CpuThreads();
  report.settingsNotes = std::move(settingsNotes);
  report.mipsCpu = machine.CpuThreads().size() > 0 || report.fault.has_value();
  return report;
}

}  // namespace vistrel_sim
