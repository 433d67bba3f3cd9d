// The report of a run: one JSON object, or a few lines for a person.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "run.h"

namespace vistrel_sim {

nlohmann::json ReportJson(const RunReport& report);
// First each shot in a line and what went wrong; verbose adds every other
// figure the run gave.
void PrintReport(const RunReport& report, bool verbose, std::ostream& out);
// What the run's end left open, as "; still open: ..." (empty for nothing).
std::string StillOpenText(const RunReport& report);

}  // namespace vistrel_sim
