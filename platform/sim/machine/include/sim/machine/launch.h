// The launch as the system plays it: the threads that exist from boot (the
// scenario's own, the module starter, the plugin loader), the plugin's start,
// the game's drawing threads and the scenario's later threads.
#pragma once

#include <cstdint>

namespace sim {

class MachineState;

constexpr int32_t kLoaderPriority = 32;  // below the watcher's 16, which preempts it at once
constexpr int32_t kModuleStarterPriority = 32;
constexpr uint32_t kKernelCodeBase = 0x88000000u;
constexpr uint32_t kUserCodeBase = 0x08804000u;

// Creates the boot threads and schedules the later ones; nothing runs yet.
void BootLaunch(MachineState& machine);

// The colour word the game paints in frame index for the given pixel format.
uint32_t GameColour(uint64_t frameIndex, int32_t pixelFormat);

}  // namespace sim
