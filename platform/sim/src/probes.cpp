// Placeholder until the probes land.
#include "probes.h"

namespace sim {

int Probes::StreamOpened(StreamRecord) { return 0; }
void Probes::StreamClosed(int, uint64_t) {}
void Probes::ControllerPeeked(int32_t, uint64_t) {}
void Probes::FrameQueried(int32_t) {}
void Probes::ThreadResumed(int32_t) {}

}  // namespace sim
