// The plugin's settings as the reports and the help say them, row by row of
// the settings room's own table.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "settings/settings_table.h"

namespace vistrel_sim {

// Every setting under its key: truth values as booleans, masks and numbers
// as numbers, texts as text.
nlohmann::json SettingsJson(const SettingsRecord& settings);

// One setting's value as the settings file writes it (texts in quotes, made
// printable; masks as button names).
std::string SettingText(const SettingRow& row, const SettingsRecord& settings);

// "KEY=VALUE" for every setting, blank-separated, in the table's order.
std::string SettingsLine(const SettingsRecord& settings);

// The keys in the table's order, comma-separated.
std::string SettingKeys();

}  // namespace vistrel_sim
