// The plugin lists in the report, in JSON and in words.
#include "report_lists.h"

namespace vistrel_sim {

// Tells what the loader made of the plugin lists, once as JSON and once in words, with the lines
// in the order they were read.
nlohmann::json PluginListsJson(const sim::PluginListsReport& lists) {
  nlohmann::json lines = nlohmann::json::array();
  for (const sim::PluginListLine& line : lists.lines) {
    lines.push_back({{"list", line.list},
                     {"line", line.number},
                     {"text", line.text},
                     {"outcome", line.outcome}});
  }
  return {{"lists", lists.lists},
          {"lines", lines},
          {"started", lists.start},
          {"path", lists.path},
          {"why", lists.why}};
}

void PrintPluginLists(const sim::PluginListsReport& lists, std::ostream& out) {
  // PluginListsJson has no such test; ReportJson checks anyList before calling it.
  if (!lists.anyList) return;
  for (const sim::PluginListLine& line : lists.lines) {
    out << "plugin list " << line.list << " line " << line.number << " \"" << line.text
        << "\": " << line.outcome << "\n";
  }
  // Only the path or the reason is printed, whereas the JSON carries both whatever the start.
  if (lists.start) {
    out << "module started from " << lists.path << "\n";
  } else {
    out << "module not started: " << lists.why << "\n";
  }
}

}  // namespace vistrel_sim
