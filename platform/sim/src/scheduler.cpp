// Placeholder: services called from a host thread, no simulated threads yet.
#include "scheduler.h"

namespace sim {

void Scheduler::KernelCall() {}
void Scheduler::Wait(WaitKind, uint64_t) {}
uint64_t Scheduler::NowUs() const { return 0; }
int32_t Scheduler::CurrentThreadId() const { return -1; }
bool Scheduler::CallerIsPlugin() const { return false; }

}  // namespace sim
