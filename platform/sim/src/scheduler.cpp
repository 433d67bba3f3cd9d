// The simulated processor and its clock.
//
// Principle of operation. Every simulated thread is a host thread, but only
// the holder of the single baton runs; the others are parked on their own
// condition variable. A thread gives the baton up only inside a kernel call:
// when it waits, ends, or is outranked by a thread it made ready. It hands the
// baton straight to the ready thread with the smallest priority number (first
// come first served within a priority), or, when none is ready, to the run
// loop on the host thread that called Run. Only the loop moves virtual time,
// and only while every thread waits: it jumps to the earliest pending event (a
// wait's end, a scheduled thread start), so a long delay costs no host time,
// and since nothing depends on host timing a run is the same every time.
//
// Nothing preempts a thread between kernel calls, as on the handheld's one
// processor; a simulated thread that loops without a kernel call therefore
// stalls the whole machine.
//
// At the end every parked thread is handed the baton once more with a kill
// mark and unwinds from its wait by a private exception caught in its
// trampoline (the system's code never catches), so what its frames hold is
// released and no host thread outlives the machine.
#include "scheduler.h"

#include <algorithm>

#include "platform/errors.h"
#include "sim_thread.h"

namespace sim {
namespace {

// Thrown from a wait to end a thread at the end of the run.
struct SimExit {};

thread_local SimThread* t_self = nullptr;
thread_local const Scheduler* t_scheduler = nullptr;
}  // namespace

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
  EndAll();
  Lock lock(mutex_);
  JoinFinished(lock);
}

SimThread* Scheduler::Self() const {
  return t_scheduler == this ? t_self : nullptr;
}

SimThread* Scheduler::Find(int32_t id) const {
  if (id == 0) return Self();
  int64_t index = static_cast<int64_t>(id) - kFirstThreadId;
  if (index < 0 || index >= static_cast<int64_t>(threads_.size())) return nullptr;
  return threads_[static_cast<size_t>(index)].get();
}

bool Scheduler::PluginCaller(const SimThread* self) const {
  return self != nullptr && (self->info.byPlugin || self->pluginContext);
}

void Scheduler::KernelCall() {
  ++kernelCalls_;
  YieldIfOutranked();
}

void Scheduler::YieldIfOutranked() {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  if (self->unwinding || !Outranked(self)) return;
  self->state = RunState::Ready;
  ready_[self->info.priority].push_front(self);  // preempted: first again in its priority
  SwitchAway(lock, self);
}

void Scheduler::Wait(WaitKind kind, uint64_t durationUs) {
  uint64_t now = nowUs_.load();
  WaitUntil(kind, durationUs >= kNeverUs - now ? kNeverUs : now + durationUs);
}

void Scheduler::WaitUntil(WaitKind kind, uint64_t atUs) {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  if (self->unwinding) return;
  self->state = RunState::Waiting;
  self->waitKind = kind;
  self->wakeUs = atUs;
  self->waitSeq = waitSeq_++;
  SwitchAway(lock, self);
}

uint64_t Scheduler::NowUs() const {
  return nowUs_.load();
}

int32_t Scheduler::CurrentThreadId() const {
  SimThread* self = Self();
  return self != nullptr ? self->info.id : -1;
}

bool Scheduler::CallerIsPlugin() const {
  Lock lock(mutex_);
  return PluginCaller(Self());
}

void Scheduler::SetPluginContext(bool on) {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  self->pluginContext = on;
}

int32_t Scheduler::StartLocked(SimThread* thread, ThreadBody body) {
  if (thread->state != RunState::Dormant) return kernel_error::kNotDormant;
  thread->body = std::move(body);
  thread->info.started = true;
  MakeReady(thread);
  if (!over_) thread->host = std::thread(&Scheduler::Trampoline, this, thread);
  return 0;
}

// A thread that becomes ready queues behind the others of its priority.
void Scheduler::MakeReady(SimThread* thread) {
  thread->state = RunState::Ready;
  thread->wakeUs = kNeverUs;
  if (thread->info.suspended) return;  // queued when resumed
  ready_[thread->info.priority].push_back(thread);
}

void Scheduler::Unqueue(SimThread* thread) {
  auto found = ready_.find(thread->info.priority);
  if (found == ready_.end()) return;
  auto& queue = found->second;
  queue.erase(std::remove(queue.begin(), queue.end(), thread), queue.end());
}

void Scheduler::ScheduleThread(uint64_t atUs, ThreadParams params, ThreadBody body) {
  Lock lock(mutex_);
  pending_.emplace(atUs, PendingStart{std::move(params), std::move(body)});
}

SimThread* Scheduler::PickReady() {
  for (auto& [priority, queue] : ready_) {
    if (queue.empty()) continue;
    SimThread* thread = queue.front();
    queue.pop_front();
    return thread;
  }
  return nullptr;
}

bool Scheduler::Outranked(const SimThread* self) const {
  for (const auto& [priority, queue] : ready_) {
    if (priority >= self->info.priority) return false;
    if (!queue.empty()) return true;
  }
  return false;
}

void Scheduler::Park(Lock& lock, SimThread* self) {
  self->wake.wait(lock, [&] { return holder_ == self; });
  if (self->kill && !self->unwinding) {
    self->unwinding = true;
    throw SimExit{};
  }
}

void Scheduler::SwitchAway(Lock& lock, SimThread* self) {
  PassBaton();
  Park(lock, self);
}

// Straight to the next ready thread when there is one: half the host wake-ups
// of a detour through the loop, and the same order, since the loop would pick
// the same thread. Only the loop moves time, so it gets the baton when none is
// ready, and always while the run is being ended.
void Scheduler::PassBaton() {
  SimThread* next = over_ ? nullptr : PickReady();
  if (next != nullptr) {
    next->state = RunState::Running;
    holder_ = next;
    next->wake.notify_one();
    return;
  }
  holder_ = nullptr;
  loopWake_.notify_one();
}

void Scheduler::Dispatch(Lock& lock, SimThread* thread) {
  thread->state = RunState::Running;
  holder_ = thread;
  thread->wake.notify_one();
  loopWake_.wait(lock, [&] { return holder_ == nullptr; });
  JoinFinished(lock);
}

void Scheduler::JoinFinished(Lock& lock) {
  while (!finished_.empty()) {
    SimThread* thread = finished_.back();
    finished_.pop_back();
    lock.unlock();
    thread->host.join();
    lock.lock();
  }
}

void Scheduler::Trampoline(SimThread* thread) {
  t_self = thread;
  t_scheduler = this;
  Lock lock(mutex_);
  try {
    Park(lock, thread);
    lock.unlock();
    int32_t result = thread->body();
    lock.lock();
    thread->exitStatus = result;
  } catch (const SimExit&) {
    if (!lock.owns_lock()) lock.lock();
  }
  thread->state = RunState::Ended;
  thread->info.ended = true;
  ThreadBody finished = std::move(thread->body);
  finished_.push_back(thread);  // joined by the loop once this host thread is done
  PassBaton();
  lock.unlock();
  finished = nullptr;  // release what the body held outside the baton's lock
}

uint64_t Scheduler::NextEventUs() const {
  uint64_t next = pending_.empty() ? kNeverUs : pending_.begin()->first;
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting) next = std::min(next, thread->wakeUs);
  }
  return next;
}

void Scheduler::FireEvents(uint64_t atUs) {
  while (!pending_.empty() && pending_.begin()->first <= atUs) {
    PendingStart start = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    int32_t id = CreateLocked(start.params, nullptr);
    StartLocked(Find(id), std::move(start.body));
  }
  std::vector<SimThread*> woken;
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting && thread->wakeUs <= atUs) woken.push_back(thread.get());
  }
  std::sort(woken.begin(), woken.end(), [](const SimThread* a, const SimThread* b) {
    return a->wakeUs != b->wakeUs ? a->wakeUs < b->wakeUs : a->waitSeq < b->waitSeq;
  });
  for (SimThread* thread : woken) MakeReady(thread);
}

bool Scheduler::Run(uint64_t untilUs, const std::function<bool()>& stopWhen) {
  Lock lock(mutex_);
  if (over_ || running_ || Self() != nullptr) return false;
  running_ = true;
  bool stopped = false;
  while (true) {
    if (SimThread* thread = PickReady()) {
      Dispatch(lock, thread);
      continue;
    }
    if (stopWhen) {
      lock.unlock();
      stopped = stopWhen();
      lock.lock();
      if (stopped) break;
    }
    uint64_t next = NextEventUs();
    if (next > untilUs) {
      nowUs_ = std::max(nowUs_.load(), untilUs);
      break;
    }
    nowUs_ = std::max(nowUs_.load(), next);
    FireEvents(nowUs_.load());
  }
  running_ = false;
  return stopped;
}

void Scheduler::EndAll() {
  Lock lock(mutex_);
  if (over_ || running_ || Self() != nullptr) return;
  over_ = true;
  for (auto& thread : threads_) {
    if (!thread->host.joinable() || thread->state == RunState::Ended) continue;
    thread->kill = true;
    Dispatch(lock, thread.get());
  }
  ready_.clear();
}

bool Scheduler::AnyTransfer() const {
  Lock lock(mutex_);
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting && thread->waitKind == WaitKind::Transfer) return true;
  }
  return false;
}

}  // namespace sim
