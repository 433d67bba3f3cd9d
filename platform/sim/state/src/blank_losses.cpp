// The blanks a game lost, counted from the blanks its threads asked for.
#include "sim/state/blank_losses.h"

#include "sim/devices/devices.h"

namespace sim {

// Blanks skipped between two waits of one thread are lost: with a last target of 10 and a new one
// of 13, 11 and 12 go in. A thread's first wait only sets its baseline.
void BlankLosses::Awaited(int32_t threadId, uint64_t nowUs) {
  const uint64_t target = VblankIndex(nowUs) + 1;
  auto last = awaited_.find(threadId);
  if (last != awaited_.end()) {
    for (uint64_t blank = last->second + 1; blank < target; ++blank) lost_.insert(blank);
  }
  awaited_[threadId] = target;
}

uint32_t BlankLosses::Between(uint64_t fromUs, uint64_t toUs, uint64_t nowUs) const {
  const uint64_t now = VblankIndex(nowUs);
  uint32_t lost = 0;
  for (uint64_t blank = VblankIndex(fromUs) + 1; blank <= VblankIndex(toUs); ++blank) {
    bool missed = lost_.count(blank) > 0;
    // A thread that hasn't waited again has no entries in lost_ for the blanks since its target,
    // so those up to now count here.
    for (const auto& [thread, awaited] : awaited_)
      missed = missed || (blank > awaited && blank <= now);
    if (missed) ++lost;
  }
  return lost;
}

}  // namespace sim
