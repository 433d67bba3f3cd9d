// What the plugin loader made of the plugin lists on the storage devices for
// one launch: the lines that concern it, and whether it started the module.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// One line of a list that the launch read and that did something or was
// skipped; comments and blank lines are not listed.
struct PluginListLine {
  std::string list;     // device path of the list
  uint32_t number = 0;  // from 1
  std::string text;     // the line without its end
  std::string outcome;  // in words: "starts the module", "off", "skipped: ..."
};

struct PluginListsReport {
  // No list on any device: the module starts in every launch, as before
  // lists existed, and nothing else here is filled.
  bool anyList = false;
  std::vector<std::string> lists;  // device paths of the lists found, in reading order
  std::vector<PluginListLine> lines;
  bool start = true;  // the loader starts the module in this launch
  std::string path;   // the path it starts the module from, as the list gives it
  std::string why;    // when it starts nothing: why, in words
};

}  // namespace sim
