// The plugin's settings, read once at start-up from "Vistrel-png.ini"
// beside the module. Their keys, types and defaults: settings/settings_table.h.
#pragma once

#include "settings/settings_table.h"

// Beside the module file.
constexpr const char* kSettingsFileName = "Vistrel-png.ini";

// Filled by LoadSettings before any other thread of the plugin exists, then
// only read: every room reads the setting it uses here, where it uses it.
extern SettingsRecord Settings;

// Fills Settings from the settings file beside modulePath; creates the file
// with the defaults when it cannot be opened.
void LoadSettings(const char* modulePath);
