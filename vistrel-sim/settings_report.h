// What the report says of the settings beyond their values: the settings
// file's lines the plugin did not take, and a time-out that held back shots
// from the handheld's start.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "run.h"

namespace vistrel_sim {

// "settings_lines_not_taken" and "timeout_from_start" of the JSON report.
void AddSettingsNotesJson(const RunReport& report, nlohmann::json& json);

// The same as lines of the text report; nothing when there is nothing to say.
void PrintSettingsNotes(const RunReport& report, std::ostream& out);

}  // namespace vistrel_sim
