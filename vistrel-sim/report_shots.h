// The report's first lines: each shot in one line a person can scan, in the
// order of the triggers, with the polls that took none between them.
#pragma once

#include <ostream>

#include "run.h"

namespace vistrel_sim {

// With verbose, each shot's line is followed by one of every other figure.
void PrintShotLines(const RunReport& report, bool verbose, std::ostream& out);

}  // namespace vistrel_sim
