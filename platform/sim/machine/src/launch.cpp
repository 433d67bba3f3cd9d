// The boot threads of a launch, and the game's drawing threads.
#include "sim/machine/launch.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/module.h"
#include "sim/devices/devices.h"
#include "sim/machine/game_draw.h"
#include "sim/machine/plugin_module.h"
#include "sim/runtime/runtime.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"

namespace sim {
namespace {

constexpr uint32_t kModuleCodeStride = 0x10000;  // room for each module's code
constexpr uint32_t kColourStep = 0x2A5B3Du;      // odd, so each frame's colour differs
constexpr uint32_t kColourSeed = 0x123456u;
constexpr uint64_t kVisiblePixels = uint64_t{kDisplayWidth} * kDisplayHeight;

// One draw per vertical blank, in the host at once: a fill, not the game's
// own loop of writes, so drawing threads stay cheap.
int32_t GameThreadMain(MachineState& machine) {
  Devices& devices = *machine.devices;
  const std::vector<uint32_t> picture = devices.FrameWords();  // as the loader left it
  while (true) {
    sceDisplayWaitVblankStart();
    if (devices.FrameAddress() == nullptr) continue;
    machine.probes->FrameDrawn();
    if (machine.scenario.gameDraw == GameDraw::Noise) {
      DrawNoise(devices, ++machine.noiseFrames);
    } else if (machine.scenario.gameDraw == GameDraw::Picture) {
      devices.DrawVisible(picture);
    } else {
      uint64_t frame = VblankIndex(machine.scheduler->NowUs());
      devices.FillVisible(GameColour(frame, devices.PixelFormat()));
    }
    // The picture is there at once; the processor time for it comes after,
    // before the game waits for the next blank.
    machine.scheduler->Charge(kVisiblePixels * machine.scenario.costs.gamePixel);
  }
}

ModuleRecord RecordOf(const ModuleStart& start, uint32_t index) {
  ModuleRecord record{};
  std::strncpy(record.name, start.name.c_str(), sizeof(record.name) - 1);
  record.attribute = start.kernelMode ? kModuleKernel : 0;
  record.codeAddress =
      (start.kernelMode ? kKernelCodeBase : kUserCodeBase) + index * kModuleCodeStride;
  return record;
}

int32_t ModuleStarterMain(MachineState& machine) {
  std::vector<ModuleStart> starts = machine.scenario.moduleStarts;
  std::stable_sort(starts.begin(), starts.end(),
                   [](const ModuleStart& a, const ModuleStart& b) { return a.atUs < b.atUs; });
  uint32_t index = 0;
  for (const ModuleStart& start : starts) {
    machine.scheduler->WaitUntil(WaitKind::Delay, start.atUs);
    ModuleRecord record = RecordOf(start, index++);
    machine.scheduler->KernelCall();
    if (StartModuleHandler handler = machine.devices->StartHandler()) handler(&record);
  }
  machine.scheduler->WaitUntil(WaitKind::Delay, kNeverUs);
  return 0;
}

void StartGameThreads(MachineState& machine) {
  for (int i = 0; i < machine.scenario.gameThreads; ++i) {
    ThreadParams params;
    params.name = "game " + std::to_string(i);
    params.priority = machine.scenario.gamePriority;
    params.userMode = true;
    params.drawsOnly = true;
    int32_t id = machine.scheduler->Create(params);
    machine.scheduler->Start(id, [&machine] { return GameThreadMain(machine); });
  }
}

int32_t LoaderMain(MachineState& machine) {
  ModuleEntry plugin = machine.module ? machine.module->Entry() : machine.scenario.plugin;
  if (machine.pluginLists.start && (plugin || machine.mips)) {
    // The path as the list spells it, as custom firmware passes it.
    const std::string& path = machine.pluginLists.path;
    std::vector<char> argument(path.begin(), path.end());
    argument.push_back('\0');
    machine.scheduler->SetPluginContext(true);
    machine.moduleStartResult =
        machine.mips ? machine.mips->CallModuleStart(argument)
                     : plugin(static_cast<uint32_t>(argument.size()), argument.data());
    machine.scheduler->SetPluginContext(false);
  }
  StartGameThreads(machine);
  machine.scheduler->WaitUntil(WaitKind::Delay, kNeverUs);
  return 0;
}

int32_t CreateAndStart(Scheduler& scheduler, const ThreadParams& params, ThreadBody body) {
  int32_t id = scheduler.Create(params);
  scheduler.Start(id, std::move(body));
  return id;
}

}  // namespace

uint32_t GameColour(uint64_t frameIndex, int32_t pixelFormat) {
  uint32_t mixed = static_cast<uint32_t>(frameIndex) * kColourStep + kColourSeed;
  return OpaqueWord(mixed, pixelFormat);
}

void BootLaunch(MachineState& machine) {
  Scheduler& scheduler = *machine.scheduler;
  ThreadParams starter;
  starter.name = "SceKernelModuleStarter";
  starter.priority = kModuleStarterPriority;
  int32_t starterId = scheduler.Create(starter);

  // Each thread owns its body from here: what it holds goes when the thread ends.
  for (ThreadSpec& scripted : machine.scenario.threads) {
    ThreadParams params;
    params.name = scripted.name;
    params.priority = scripted.priority;
    params.userMode = scripted.userMode;
    params.stackSize = scripted.stackSize;
    if (scripted.startUs == 0) {
      CreateAndStart(scheduler, params, std::move(scripted.body));
    } else {
      scheduler.ScheduleThread(scripted.startUs, params, std::move(scripted.body));
    }
  }

  ThreadParams loader;
  loader.name = "SceKernelPluginLoader";
  loader.priority = kLoaderPriority;
  CreateAndStart(scheduler, loader, [&machine] { return LoaderMain(machine); });
  scheduler.Start(starterId, [&machine] { return ModuleStarterMain(machine); });
}

}  // namespace sim
