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
int32_t PbpThreadMain(uint32_t argLength, void* argp);
int32_t CheckSystemMenuFolder(const char* folder);
void ClearMsCache();
