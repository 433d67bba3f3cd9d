// The plugin loader's lists, as custom firmware reads them at each launch:
// one list per kind of launch (seplugins/vsh.txt, game.txt, pops.txt, lines
// "PATH 1|0"), or one list for all (SEPLUGINS/PLUGINS.TXT, lines
// "RUNLEVEL, PATH, on|off"), on every storage device there is.
#pragma once

#include <optional>
#include <string>

#include "sim/scenario/plugin_lists.h"
#include "sim/scenario/scenario.h"

namespace sim {

class FileSystem;

// A line of a list that names a plugin; `error` says why one does not parse.
struct ListEntry {
  std::string path;
  bool on = false;
  bool forThisLaunch = true;  // PLUGINS.TXT: its run level takes in the launch
  std::string error;          // not empty: the line is skipped
};

// A line of a per-kind list; nothing for a blank line or a comment.
std::optional<ListEntry> ParseKindListLine(const std::string& line);
// A line of PLUGINS.TXT, for a launch of the scenario's kind.
std::optional<ListEntry> ParseOneListLine(const std::string& line, const Scenario& scenario);

// What the loader does with the lists on the scenario's devices for its
// launch, for the module at the scenario's module path.
PluginListsReport ReadPluginLists(const FileSystem& files, const Scenario& scenario);

}  // namespace sim
