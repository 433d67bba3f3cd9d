// From the command's options to the simulated handheld's scenario: storage
// folders made ready, the frame filled, the plugin set to load.
#pragma once

#include "options.h"
#include "sim/scenario/scenario.h"

namespace vistrel_sim {

// Creates missing Memory Stick and internal-storage folders. Throws
// OptionError for a storage folder or frame file that cannot serve.
sim::Scenario BuildScenario(const Options& options);

}  // namespace vistrel_sim
