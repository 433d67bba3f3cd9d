// Running code costs virtual time: a thread that computed for a while is
// charged at its next kernel call, and whatever fell due meanwhile happens
// there, a thread of higher priority taking the processor where it would have.
#include <algorithm>

#include "scheduler.h"
#include "sim_thread.h"

namespace sim {

void Scheduler::Charge(uint64_t durationUs) {
  SimThread* self = Self();
  if (self == nullptr || durationUs == 0) return;
  Lock lock(mutex_);
  if (self->unwinding || over_) return;
  uint64_t remaining = durationUs;
  while (remaining > 0) {
    const uint64_t now = nowUs_.load();
    const uint64_t target = remaining >= kNeverUs - now ? kNeverUs - 1 : now + remaining;
    const uint64_t next = NextEventUs();
    if (next > target) {
      nowUs_ = target;
      return;
    }
    nowUs_ = std::max(now, next);
    remaining = target - nowUs_.load();
    FireEvents(nowUs_.load());
    if (!Outranked(self)) continue;
    self->state = RunState::Ready;
    ready_[self->info.priority].push_front(self);  // preempted: first again in its priority
    SwitchAway(lock, self);
    if (self->unwinding) return;
  }
}

}  // namespace sim
