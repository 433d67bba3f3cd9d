// The report of a run: one JSON object, or a few lines for a person.
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>

#include "run.h"

namespace vistrel_sim {

nlohmann::json ReportJson(const RunReport& report);
// First where each shot went, then the rest of the report.
void PrintReport(const RunReport& report, std::ostream& out);

}  // namespace vistrel_sim
