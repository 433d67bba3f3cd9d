// What a command line that CLI11 has read may still not mean: an option
// given twice, options that cannot go together. Each check throws
// OptionError naming an option.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "options.h"

namespace vistrel_sim {

// An option that takes one value, given more than once.
void CheckRepeats(const CLI::App& app);
// --pscm and --gallery look at files and play nothing: no scenario option,
// nor the other of them, goes with either; --extract needs --pscm, --out
// needs --gallery.
void CheckModesAlone(const CLI::App& app);
// Scenario options that contradict each other. pressTexts are the --press
// values as given, in the order of o.presses.
void CheckCombinations(const CLI::App& app, const std::vector<std::string>& pressTexts,
                       const Options& o);

}  // namespace vistrel_sim
