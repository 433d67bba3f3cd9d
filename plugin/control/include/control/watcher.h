// The module's entry and its watcher thread: poll the controller, and on the
// configured combination take a shot.
#pragma once

#include <cstdint>

#include "platform/module.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

constexpr const char* kModuleName = "Vistrel-png";
constexpr uint32_t kModulePathSize = 128;

// What each "PBPThread" is handed; the kernel copies it when the thread
// starts, so a later shot that rebuilds the folder or a disc read that
// empties LaunchPath leaves a running thread on its own paths. A module path
// that does not fit is left empty, never cut.
struct PbpJob {
  char modulePath[kModulePathSize];
  char folder[kShotFolderPathSize];
  char launchPath[kLaunchPathSize];  // empty: no launched file
};

extern "C" {
extern const ModuleInfo module_info;
int32_t module_start(uint32_t argLength, void* argp);
}

int32_t WatcherMain(uint32_t argLength, void* argp);
// The module path in a start argument, or null when the argument holds no
// terminated text (a module started without one).
const char* ModulePathArgument(uint32_t argLength, const void* argp);
// Entry of "PBPThread"; argp is a PbpJob.
int32_t PbpThreadMain(uint32_t argLength, void* argp);
// Before each shot, in every launch: 0 when the folder is there; else makes it
// again, with every level above it, and gives 1, so that its metadata is
// written again. Named for the launch whose folder is built only once.
int32_t CheckSystemMenuFolder(const char* folder);
void ClearMsCache();

// The trigger test: every key bit held, and more than timeout since the last
// shot (unsigned 32-bit difference of the stamps). 1 for a shot.
int32_t ShotTriggered(uint32_t buttons, uint32_t stamp, uint32_t lastShotStamp, uint32_t key,
                      uint32_t timeout);
