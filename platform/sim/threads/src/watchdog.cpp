// The watchdog looks a few times per limit; a holder seen with the same
// progress for the whole limit is named and the process ends with status 1.
#include "sim/threads/watchdog.h"

#include <algorithm>

#include "sim/memory/host_faults.h"

namespace sim {
namespace {

constexpr int kLooksPerLimit = 4;

}  // namespace

Watchdog::Watchdog(uint32_t limitMs, Probe probe)
    : limit_(limitMs), probe_(std::move(probe)), thread_([this] { Watch(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::Watch() {
  using Clock = std::chrono::steady_clock;
  const auto period = std::max(limit_ / kLooksPerLimit, std::chrono::milliseconds(1));
  const std::string tail = "\" held the processor for " + std::to_string(limit_.count()) +
                           " ms of host time without a kernel call";
  uint64_t lastProgress = UINT64_MAX;
  Clock::time_point since = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  while (!wake_.wait_for(lock, period, [this] { return stop_; })) {
    std::string holder;
    uint64_t progress = 0;
    const bool held = probe_(holder, progress);
    const Clock::time_point now = Clock::now();
    if (!held || progress != lastProgress) {
      lastProgress = held ? progress : UINT64_MAX;
      since = now;
      continue;
    }
    if (now - since >= limit_) StopProcess("thread \"", holder.c_str(), tail.c_str());
  }
}

}  // namespace sim
