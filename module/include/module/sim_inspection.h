// For the simulation alone: a read-only look at the module's state, so that
// the desktop command can report what the plugin decided without reading its
// globals by symbol. Absent from the handheld's build.
#pragma once

#include <cstdint>

#include "settings/plugin_settings.h"

// Copies of the module's values at the moment of the call.
struct ModuleInspection {
  SettingsRecord settings;  // in effect
  // Where shots go and what was launched.
  char ShotFolderPath[32];
  int32_t ShotFolderBuilt;
  char GameId[12];
  char LaunchPath[128];
  // The launch classification's flags.
  int32_t LaunchHandled;
  int32_t DiscIdPending;
  int32_t EbootIdPending;
};

using SimInspectModuleCall = void (*)(ModuleInspection* out);
constexpr const char* kSimInspectModuleSymbol = "SimInspectModule";

extern "C" void SimInspectModule(ModuleInspection* out);

// Fills out through a loaded module's exported inspection call (symbol, as
// the loader found it); false, with out untouched, when it has none.
inline bool InspectThrough(void* symbol, ModuleInspection* out) {
  if (symbol == nullptr) return false;
  reinterpret_cast<SimInspectModuleCall>(symbol)(out);
  return true;
}
