// The host side of a simulated thread: a host thread on a stack that the
// simulation maps itself, a guard below it, and paint on it whose high-water
// mark tells how deep the thread went.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "sim/memory/host_faults.h"

namespace sim {

// The host stack for a thread that asks for askedBytes (0: the simulation's
// own threads, which run host code of any depth).
size_t HostStackBytes(int32_t askedBytes);

class HostThread {
 public:
  using Run = void (*)(void* argument);

  HostThread() = default;
  ~HostThread();  // unmaps; the thread must have been joined
  HostThread(const HostThread&) = delete;
  HostThread& operator=(const HostThread&) = delete;

  // Maps the stack and starts run(argument) on it; gives 0, or the kernel's
  // error code when the host cannot give the memory or the thread.
  int32_t Start(const std::string& name, int32_t askedBytes, Run run, void* argument);
  // Waits for the host thread to end and measures its stack.
  void Join();

  bool Joinable() const { return started_; }
  size_t StackBytes() const { return stackBytes_; }
  size_t PeakBytes() const { return peakBytes_; }

 private:
  static void* Entry(void* self);
  void MeasurePeak();

  uint8_t* mapping_ = nullptr;
  size_t mappingBytes_ = 0;
  uint8_t* stack_ = nullptr;  // lowest byte of the stack proper
  size_t stackBytes_ = 0;
  uintptr_t entryFrame_ = 0;  // where the thread's own frames began
  size_t peakBytes_ = 0;
  StackGuard guard_;
  Run run_ = nullptr;
  void* argument_ = nullptr;
  pthread_t handle_{};
  bool started_ = false;
};

}  // namespace sim
