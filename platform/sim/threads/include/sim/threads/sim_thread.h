// One simulated thread as the scheduler keeps it; shared by the scheduler's
// run loop and its thread services.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>

#include "sim/threads/host_thread.h"
#include "sim/threads/scheduler.h"

namespace sim {

constexpr int32_t kFirstThreadId = 0x04001001;

// A thread whose entry returned is dormant again, as before its first start.
enum class RunState { Dormant, Ready, Running, Waiting };

struct SimThread {
  Scheduler* owner = nullptr;
  ThreadInfo info;
  int32_t initialPriority = 0;
  ThreadEntry entry = nullptr;
  int32_t exitStatus = 0;
  RunState state = RunState::Dormant;
  WaitKind waitKind = WaitKind::Delay;
  uint64_t wakeCycles = UINT64_MAX;
  uint64_t waitSeq = 0;        // orders threads whose waits end together
  bool pluginContext = false;  // the loader inside module_start
  bool lastSuspendByPlugin = false;
  bool kill = false;  // the run is ending: unwind at the next wake
  bool unwinding = false;
  bool deleteAtExit = false;         // it ended itself by exit-and-delete
  bool drawsOnly = false;            // ThreadParams::drawsOnly
  std::condition_variable wake;      // the baton came to this thread
  std::unique_ptr<HostThread> host;  // while a host thread runs the body
  ThreadBody body;
};

}  // namespace sim
