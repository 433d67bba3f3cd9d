// One play of a scenario on the simulated handheld, and what came of it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "module/sim_inspection.h"
#include "progress.h"
#include "settings_notes.h"
#include "sim/scenario/plugin_lists.h"
#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"
#include "skipped_polls.h"

namespace vistrel_sim {

// A shot as the simulation recorded it, with what the command adds from the
// run as a whole.
struct ShotReport : sim::ShotRecord {
  bool kept = false;             // the file on the stick at the end of the run holds this shot
  bool replaced = false;         // a later shot of the same name took its file
  std::string folder;            // the system's ShotFolderPath as the file opened
  uint64_t encodeVirtualUs = 0;  // from the trigger to the file's close
};

// A capture whose file did not open: no shot came of it.
struct UnopenedShot {
  uint64_t triggerUs = 0;
  std::string devicePath;  // the temporary name the capture asked for
  int32_t error = 0;       // the kernel's code
};

// What one "PBPThread" came to, by its exit status and the files it opened.
struct PbpReport {
  std::string devicePath;  // the PSCM.DAT it was to write; empty when it opened none
  bool ended = false;      // false: still at work when the run ended
  int32_t outcome = 0;     // one of the metadata writer's outcomes, once ended
  std::string sourcePath;  // the title's file or the disc's PARAM.SFO it read, if any
  int32_t error = 0;       // the kernel's code of the open that failed, or 0
};

// A PSCM.DAT the plugin wrote and kept, with its section sizes as the file
// holds them at the end of the run.
struct PscmReport {
  std::string devicePath;
  std::string hostPath;
  uint64_t openUs = 0;
  uint64_t closeUs = 0;
  uint32_t sfoBytes = 0;
  uint32_t icon0Bytes = 0;
  uint32_t pic1Bytes = 0;
  bool valid = false;  // the --pscm reader takes it
};

struct PartitionReport {
  uint64_t peakBytes = 0;
  uint64_t bytesAtEnd = 0;
};

// The stack of the threads of one name: the deepest any of them went.
struct StackReport {
  int32_t stackSize = 0;  // as asked for; 0 for the simulation's own threads
  uint64_t peakBytes = 0;
};

// A file a thread still had open when the run ended.
struct OpenFile {
  std::string devicePath;
  std::string thread;
};

struct RunReport {
  std::vector<ShotReport> shots;
  std::vector<SkippedPoll> skippedPolls;
  std::vector<UnopenedShot> unopenedShots;
  uint32_t cacheClears = 0;
  int pbpThreads = 0;
  std::vector<PbpReport> pbpResults;  // one per "PBPThread", in the order they were made
  std::vector<PscmReport> pscm;
  std::map<int32_t, PartitionReport> partitions;
  int threadsLeftSuspended = 0;
  std::map<std::string, StackReport> stacks;  // by thread name
  ModuleInspection module{};                  // the module as it stood at the end of the run
  bool endedQuietly = true;
  bool poweredOff = false;  // the run ended by --power-off
  bool stalled = false;     // the end's wait was cut short: nothing but the game's drawing ran
  std::vector<OpenFile> openAtEnd;        // files still open when the run ended
  std::vector<std::string> starvedAtEnd;  // the plugin's threads that wanted the processor then
  std::vector<uint32_t> frameWords;       // the frame area after the run
  bool mipsCpu = false;
  std::optional<std::string> fault;  // the module's MIPS code faulted
  std::vector<sim::CpuThreadReport> cpuThreads;
  sim::PluginListsReport pluginLists;  // what the plugin loader made of the stick's lists
  std::vector<std::string> notes;      // for the user, before the report: the stick's module
  std::vector<SettingsLineNote> settingsNotes;  // the settings file as the run began
};

// The pictures the plugin looks for beside the module.
extern const char* const kShippedPictures[3];

// Puts the handheld's module file at the scenario's module path (moduleFile
// with mipsCpu; else stickModule, when it exists, and moduleFile, the host
// build, runs from where it lies) and, beside it, each of the shipped
// pictures in picturesDir that the stick lacks; boots the machine,
// plays until runForUs of virtual time, ends the run; shows how far it has
// come on progress, if given. Throws sim::ModuleLoadError, before anything is
// installed, naming moduleFile when it would not load; and when the module
// cannot be installed or loaded.
RunReport RunScenario(sim::Scenario scenario, const std::filesystem::path& moduleFile,
                      const std::filesystem::path& stickModule,
                      const std::filesystem::path& picturesDir, uint64_t runForUs,
                      Progress* progress = nullptr);

}  // namespace vistrel_sim
