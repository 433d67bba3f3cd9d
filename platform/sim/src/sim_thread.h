// One simulated thread as the scheduler keeps it; shared by the scheduler's
// run loop and its thread services.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <thread>

#include "scheduler.h"

namespace sim {

constexpr int32_t kFirstThreadId = 0x04001001;

enum class RunState { Dormant, Ready, Running, Waiting, Ended };

struct SimThread {
  ThreadInfo info;
  int32_t initialPriority = 0;
  int32_t stackSize = 0;
  ThreadEntry entry = nullptr;
  int32_t exitStatus = 0;
  RunState state = RunState::Dormant;
  WaitKind waitKind = WaitKind::Delay;
  uint64_t wakeUs = kNeverUs;
  uint64_t waitSeq = 0;        // orders threads whose waits end together
  bool pluginContext = false;  // the loader inside module_start
  bool lastSuspendByPlugin = false;
  bool kill = false;  // the run is ending: unwind at the next wake
  bool unwinding = false;
  std::condition_variable wake;  // the baton came to this thread
  std::thread host;
  ThreadBody body;
};

}  // namespace sim
