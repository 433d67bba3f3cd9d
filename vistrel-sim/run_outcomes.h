// What the plugin tried and did not get, read from the machine's records: a
// capture whose file did not open, and what each "PBPThread" came to.
#pragma once

#include <vector>

#include "run.h"
#include "sim/machine/machine.h"

namespace vistrel_sim {

constexpr const char* kMetadataThread = "PBPThread";
// The capture's name until its PNG is whole.
constexpr char kTemporarySuffix[] = ".tmp";

bool HasTemporarySuffix(const std::string& path);

// Every open of a capture's temporary file by the plugin that failed.
std::vector<UnopenedShot> UnopenedShots(const sim::Machine& machine);

// One report per "PBPThread", from its exit status and its file opens.
std::vector<PbpReport> PbpResults(const sim::Machine& machine);

}  // namespace vistrel_sim
