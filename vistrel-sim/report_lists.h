// The report's part on the plugin lists: which lines the loader read for the
// launch, and whether it started the module.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "sim/scenario/plugin_lists.h"

namespace vistrel_sim {

// {lists, lines: [{list, line, text, outcome}], started, path, why}.
nlohmann::json PluginListsJson(const sim::PluginListsReport& lists);

// One line per list line read, then whether the module started; nothing
// for a stick without lists.
void PrintPluginLists(const sim::PluginListsReport& lists, std::ostream& out);

}  // namespace vistrel_sim
