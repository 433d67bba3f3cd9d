// Everything one simulated handheld holds, shared by the service files. The
// kernel services find it through CurrentMachine(); only one lives at a time.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/scenario/plugin_lists.h"
#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"

namespace sim {

class Scheduler;
class FileSystem;
class Partitions;
class Probes;
class Devices;  // display, controller, clock, system state
class PluginModule;
class FaultPlan;
namespace mips {
class Runtime;
}

class MachineState {
 public:
  // Throws std::invalid_argument for a scenario the handheld cannot show.
  explicit MachineState(Scenario scenario);
  ~MachineState();

  Scenario scenario;
  std::unique_ptr<Devices> devices;
  std::unique_ptr<Scheduler> scheduler;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Partitions> memory;
  std::unique_ptr<Probes> probes;
  std::unique_ptr<FaultPlan> faults;
  std::unique_ptr<PluginModule> module;  // the loaded module file, if any
  std::unique_ptr<mips::Runtime> mips;   // the module file's MIPS code, if run
  std::optional<int32_t> moduleStartResult;
  PluginListsReport pluginLists;  // what the loader made of the lists at boot
  uint32_t noiseFrames = 0;       // noise frames the game threads drew, counted over all of them
  bool shutDown = false;
  bool quietAtEnd = true;
  bool poweredOff = false;
  bool stalledAtEnd = false;
  std::vector<ThreadInfo> threadsAtEnd;  // as they stood when the run ended
};

// The live machine, or null when none exists (services then fail).
MachineState* CurrentMachine();

}  // namespace sim
