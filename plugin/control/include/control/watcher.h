// The module's entry and its watcher thread: poll the controller, and on the
// configured combination take a shot.
#pragma once

#include <cstdint>

#include "platform/module.h"

constexpr const char* kModuleName = "Vistrel-png";

extern "C" {
extern const ModuleInfo module_info;
int32_t module_start(uint32_t argLength, void* argp);
}

int32_t WatcherMain(uint32_t argLength, void* argp);
// The module path in a start argument, or null when the argument holds no
// terminated text (a module started without one).
const char* ModulePathArgument(uint32_t argLength, const void* argp);

// The trigger test: every key bit held, and more than timeout since the last
// shot (unsigned 32-bit difference of the stamps). 1 for a shot.
int32_t ShotTriggered(uint32_t buttons, uint32_t stamp, uint32_t lastShotStamp, uint32_t key,
                      uint32_t timeout);
