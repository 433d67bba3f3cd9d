// What the system launched: settled at start-up (system menu, boot from the
// UMD) or by the start-module handler at the first module start that tells.
#pragma once

#include <cstdint>

#include "platform/module.h"

// 1 once OnModuleStart has classified the launch; never cleared.
extern int32_t LaunchHandled;
// The handler installed before OnModuleStart; null when there was none.
extern StartModuleHandler PreviousStartHandler;

// Runs once on the watcher at start-up, before the first poll.
void StartLaunchClassification();

// The start-module handler: classifies the launch while unclassified, then
// passes every call on; gives the previous handler's result, or 0.
int32_t OnModuleStart(ModuleRecord* module);
