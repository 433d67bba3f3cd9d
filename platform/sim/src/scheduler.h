// The one simulated processor: simulated threads on host threads, one baton,
// virtual time. See scheduler.cpp for how it works.
//
// The services of other files rely only on the calls marked "seam"; the rest
// belongs to the scheduler and the machine.
#pragma once

#include <cstdint>

namespace sim {

enum class WaitKind {
  Delay,     // sceKernelDelayThread: an idle wait
  Vblank,    // sceDisplayWaitVblankStart: an idle wait
  Transfer,  // a file transfer under way: the run does not end here
};

class Scheduler {
 public:
  // seam: every kernel service calls this first, so that a thread of higher
  // priority that became ready takes the processor.
  void KernelCall();
  // seam: blocks the calling simulated thread for durationUs of virtual time
  // while others run. From a host thread outside the machine (a test calling
  // a service directly while the machine is stopped) it returns at once.
  void Wait(WaitKind kind, uint64_t durationUs);
  // seam: virtual time in microseconds since boot.
  uint64_t NowUs() const;
  // seam: the calling simulated thread's id, or -1 on a host thread.
  int32_t CurrentThreadId() const;
  // seam: whether the calling thread was created by the module's code.
  bool CallerIsPlugin() const;
};

}  // namespace sim
