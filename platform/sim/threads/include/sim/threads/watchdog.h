// A host-time watch on the simulated processor: a thread that holds the
// baton for too long without a kernel call stalls every other thread, so the
// run is stopped with its name rather than left hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace sim {

class Watchdog {
 public:
  // probe gives false when no simulated thread holds the processor, else the
  // holder's name and a count that moves at every kernel call and hand-over.
  using Probe = std::function<bool(std::string& holder, uint64_t& progress)>;

  Watchdog(uint32_t limitMs, Probe probe);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  void Watch();

  const std::chrono::milliseconds limit_;
  const Probe probe_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sim
