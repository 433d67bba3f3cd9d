// The simulated processor and its clock.
//
// Principle of operation. Every simulated thread is a host thread, but only
// the holder of the single baton runs; the others are parked on their own
// condition variable. A thread gives the baton up only inside a kernel call:
// when it waits, ends, or is outranked by a thread it made ready. It hands the
// baton straight to the ready thread with the smallest priority number (first
// come first served within a priority).
//
// Virtual time moves in two ways, never by host time, so a run is the same
// every time. Running code costs time: each kernel call charges its caller
// for the call and for what it did since the last one (the bytes it moved,
// the video-memory pages it first touched), and the caller holds the
// processor while that time passes. Events that fall inside the hold (a
// wait's end, a scheduled thread start) fire as the charge passes them, and a
// thread they ready that outranks the caller takes the processor there; the
// caller finishes its hold when it gets the processor back. And when every
// thread waits, the thread giving up the baton moves time itself to the
// earliest pending event and hands the baton to whoever that readies: itself
// too, without a host switch, so a lone thread polling costs no hand-offs.
// Only past the end of the current Run, when the Run's stop condition holds
// (asked at every moment when every thread waits), or while the run is being
// ended, does the baton go back to the run loop on the host thread that
// called Run.
//
// Nothing preempts a thread between kernel calls, as on the handheld's one
// processor; a simulated thread that loops without a kernel call therefore
// stalls the whole machine, and the watchdog stops the run naming it.
//
// A thread whose body returns releases what the body held while it still
// holds the baton, and the next holder joins its host thread and unmaps its
// stack, so nothing of the host happens behind the simulated threads' backs.
// At the end every parked thread is handed the baton once more with a kill
// mark and unwinds from its wait by a private exception caught in its
// trampoline (the system's code never catches), so what its frames hold is
// released and no host thread outlives the machine.
#include "sim/threads/scheduler.h"

#include <algorithm>

#include "platform/errors.h"
#include "sim/memory/host_faults.h"
#include "sim/threads/sim_thread.h"
#include "sim/threads/watchdog.h"

namespace sim {
namespace {

constexpr uint64_t kNeverCycles = UINT64_MAX;

// Thrown to end a thread: from its wait at the end of the run, or from its own
// exit-and-delete.
struct SimExit {};

thread_local SimThread* t_self = nullptr;
thread_local const Scheduler* t_scheduler = nullptr;

uint64_t CyclesOfUs(uint64_t us) {
  return us >= kNeverCycles / kCyclesPerUs ? kNeverCycles : us * kCyclesPerUs;
}

}  // namespace

// A host thread whose body is done, waiting to be joined by the next holder.
struct Scheduler::Finished {
  SimThread* thread;
  std::unique_ptr<HostThread> host;
};

Scheduler::Scheduler(const CpuCosts& costs, uint32_t watchdogMs) : costs_(costs) {
  if (watchdogMs > 0) {
    watchdog_ = std::make_unique<Watchdog>(
        watchdogMs,
        [this](std::string& name, uint64_t& progress) { return HolderName(name, progress); });
  }
}

Scheduler::~Scheduler() {
  EndAll();
  Lock lock(mutex_);
  ReleaseFinished(lock);
  lock.unlock();
  watchdog_.reset();
}

SimThread* Scheduler::Self() const {
  return t_scheduler == this ? t_self : nullptr;
}

SimThread* Scheduler::Find(int32_t id) const {
  if (id == 0) return Self();
  int64_t index = static_cast<int64_t>(id) - kFirstThreadId;
  if (index < 0 || index >= static_cast<int64_t>(threads_.size())) return nullptr;
  SimThread* thread = threads_[static_cast<size_t>(index)].get();
  return thread->info.deleted ? nullptr : thread;
}

bool Scheduler::PluginCaller(const SimThread* self) const {
  return self != nullptr && (self->info.byPlugin || self->pluginContext);
}

void Scheduler::KernelCall() {
  ++kernelCalls_;
  SimThread* self = Self();
  if (self == nullptr) return;
  // The pages touched are the work before the call: charged first, so that
  // the call's entry falls after them.
  const uint64_t touched = TakeTouchCharge();
  if (touched > 0) Hold(self, touched);
  if (entryObserver_) entryObserver_(self->info.id);
  Hold(self, costs_.kernelCall);
  if (callObserver_) callObserver_(self->info.id);
}

void Scheduler::SetEntryObserver(std::function<void(int32_t)> observer) {
  entryObserver_ = std::move(observer);
}

void Scheduler::SetCallObserver(std::function<void(int32_t)> observer) {
  callObserver_ = std::move(observer);
}

void Scheduler::SetTouchPricer(std::function<uint64_t(int32_t, uint64_t)> pricer) {
  touchPricer_ = std::move(pricer);
}

uint64_t Scheduler::TakeTouchCharge() {
  const uint64_t pixels = TakeTouchPixels();
  if (pixels == 0) return 0;
  const SimThread* self = Self();
  if (!touchPricer_ || self == nullptr) return pixels * costs_.framePixel;
  return touchPricer_(self->info.id, pixels);
}

void Scheduler::Charge(uint64_t cycles) {
  SimThread* self = Self();
  if (self != nullptr) Hold(self, cycles);
}

void Scheduler::ChargeUs(uint64_t durationUs) {
  Charge(CyclesOfUs(durationUs));
}

bool Scheduler::ChargeUsIfQuiet(uint64_t durationUs) {
  SimThread* self = Self();
  if (self == nullptr) return true;
  const uint64_t cycles = CyclesOfUs(durationUs);
  Lock lock(mutex_);
  if (self->unwinding) return true;
  const uint64_t now = now_.load();
  const uint64_t next = NextEventCycles();
  // Hold's first step, when it is its last and nothing preempts there.
  if (!(next > now && next - now > cycles) || Outranked(self)) return false;
  self->info.busyCycles += cycles;
  now_ = now + cycles;
  Ran(self, cycles);
  return true;
}

// The CPU hold: time runs on by cycles, with the events inside it fired on
// the way and the caller preempted at each one that readies a higher thread.
void Scheduler::Hold(SimThread* self, uint64_t cycles) {
  Lock lock(mutex_);
  if (self->unwinding) return;
  self->info.busyCycles += cycles;
  uint64_t left = cycles;
  while (true) {
    const uint64_t now = now_.load();
    const uint64_t next = NextEventCycles();
    if (next > now && next - now > left) {
      now_ = now + left;
      Ran(self, left);
      break;
    }
    const uint64_t step = next > now ? next - now : 0;
    left -= step;
    now_ = now + step;
    Ran(self, step);
    FireEvents(now_.load());
    if (Outranked(self)) Preempt(lock, self);
  }
  if (Outranked(self)) Preempt(lock, self);
}

void Scheduler::YieldIfOutranked() {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  if (self->unwinding || !Outranked(self)) return;
  Preempt(lock, self);
}

// Preempted: first again in its priority.
void Scheduler::Preempt(Lock& lock, SimThread* self) {
  self->state = RunState::Ready;
  ready_[self->info.priority].push_front(self);
  SwitchAway(lock, self);
}

void Scheduler::Wait(WaitKind kind, uint64_t durationUs) {
  const uint64_t now = now_.load();
  const uint64_t duration = CyclesOfUs(durationUs);
  WaitUntilCycles(kind, duration >= kNeverCycles - now ? kNeverCycles : now + duration);
}

void Scheduler::WaitUntil(WaitKind kind, uint64_t atUs) {
  WaitUntilCycles(kind, CyclesOfUs(atUs));
}

void Scheduler::WaitUntilCycles(WaitKind kind, uint64_t atCycles) {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  if (self->unwinding) return;
  self->state = RunState::Waiting;
  self->waitKind = kind;
  self->wakeCycles = atCycles;
  self->waitSeq = waitSeq_++;
  SwitchAway(lock, self);
}

uint64_t Scheduler::NowUs() const {
  return now_.load() / kCyclesPerUs;
}

int32_t Scheduler::CurrentThreadId() const {
  SimThread* self = Self();
  return self != nullptr ? self->info.id : -1;
}

uint64_t Scheduler::BusyCycles(int32_t id) const {
  Lock lock(mutex_);
  const SimThread* thread = Find(id);
  return thread != nullptr ? thread->info.busyCycles : 0;
}

bool Scheduler::CallerIsPlugin() const {
  Lock lock(mutex_);
  return PluginCaller(Self());
}

void Scheduler::Ran(const SimThread* self, uint64_t cycles) {
  if (!self->drawsOnly) workRanCycles_ += cycles;
}

uint64_t Scheduler::WorkRanCycles() const {
  Lock lock(mutex_);
  return workRanCycles_;
}

bool Scheduler::CallerIsUserMode() const {
  Lock lock(mutex_);
  const SimThread* self = Self();
  return self != nullptr && self->info.userMode;
}

void Scheduler::SetPluginContext(bool on) {
  SimThread* self = Self();
  if (self == nullptr) return;
  Lock lock(mutex_);
  self->pluginContext = on;
}

// A started thread gets a host thread of its own; when the host refuses one,
// the thread stays dormant and the caller gets the kernel's code.
int32_t Scheduler::StartLocked(SimThread* thread, ThreadBody body) {
  if (thread->state != RunState::Dormant) return kernel_error::kNotDormant;
  if (!over_) {
    auto host = std::make_unique<HostThread>();
    const int32_t error =
        host->Start(thread->info.name, thread->info.stackSize, &Scheduler::HostEntry, thread);
    if (error != 0) return error;
    thread->host = std::move(host);
  }
  thread->body = std::move(body);
  thread->info.started = true;
  thread->info.ended = false;
  MakeReady(thread);
  return 0;
}

// A thread that becomes ready queues behind the others of its priority.
void Scheduler::MakeReady(SimThread* thread) {
  thread->state = RunState::Ready;
  thread->wakeCycles = kNeverCycles;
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
  pending_.emplace(CyclesOfUs(atUs), PendingStart{std::move(params), std::move(body)});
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

bool Scheduler::PastRunEnd() const {
  return runUntil_ != kNeverCycles && now_.load() > runUntil_;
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
  ReleaseFinished(lock);
  if (self->kill && !self->unwinding) {
    self->unwinding = true;
    throw SimExit{};
  }
}

void Scheduler::SwitchAway(Lock& lock, SimThread* self) {
  PassBaton(lock);
  Park(lock, self);
}

// To the next ready thread; when every thread waits, time moves on to the
// next event right here, within the current Run's end, once the Run's stop
// condition has been asked. The loop gets the baton only past that end, when
// the condition holds, or while the run is ended.
void Scheduler::PassBaton(Lock& lock) {
  while (!over_) {
    // Past the Run's end the loop takes the baton, ready threads or not: a
    // processor that never idles must not keep the run from its end.
    if (running_ && PastRunEnd()) break;
    if (SimThread* next = PickReady()) {
      GiveTo(next);
      return;
    }
    if (!running_ || StopAsked(lock)) break;
    const uint64_t next = NextEventCycles();
    if (next > runUntil_) break;
    now_ = std::max(now_.load(), next);
    FireEvents(now_.load());
  }
  holder_ = nullptr;
  ++batonPasses_;
  loopWake_.notify_one();
}

// Asked without the lock, as the loop asks it; the caller keeps the baton.
bool Scheduler::StopAsked(Lock& lock) {
  if (stopWhen_ == nullptr || !*stopWhen_) return false;
  lock.unlock();
  const bool stop = (*stopWhen_)();
  lock.lock();
  return stop;
}

void Scheduler::GiveTo(SimThread* thread) {
  thread->state = RunState::Running;
  holder_ = thread;
  ++batonPasses_;
  if (thread != Self()) thread->wake.notify_one();
}

void Scheduler::Dispatch(Lock& lock, SimThread* thread) {
  GiveTo(thread);
  loopWake_.wait(lock, [&] { return holder_ == nullptr; });
  ReleaseFinished(lock);
}

// Run by the holder of the baton, or by the loop while no thread runs.
void Scheduler::ReleaseFinished(Lock& lock) {
  while (!finished_.empty()) {
    Finished done = std::move(finished_.back());
    finished_.pop_back();
    lock.unlock();
    done.host->Join();
    lock.lock();
    ThreadInfo& info = done.thread->info;
    info.hostStackBytes = done.host->StackBytes();
    info.stackPeakBytes = std::max<uint64_t>(info.stackPeakBytes, done.host->PeakBytes());
  }
}

void Scheduler::HostEntry(void* thread) {
  auto* self = static_cast<SimThread*>(thread);
  self->owner->Trampoline(self);
}

void Scheduler::Trampoline(SimThread* thread) {
  t_self = thread;
  t_scheduler = this;
  Lock lock(mutex_);
  bool returned = false;
  int32_t result = 0;
  try {
    Park(lock, thread);
    lock.unlock();
    result = thread->body();
    returned = true;
  } catch (const SimExit&) {
  }
  if (lock.owns_lock()) lock.unlock();
  thread->body = nullptr;  // still the holder: nothing else runs meanwhile
  lock.lock();
  if (returned) thread->exitStatus = result;
  thread->state = RunState::Dormant;
  thread->info.ended = true;
  if (thread->deleteAtExit) thread->info.deleted = true;
  finished_.push_back({thread, std::move(thread->host)});
  PassBaton(lock);
}

// The thread unwinds to its trampoline as at the end of a run, and is deleted
// there once its body has let go of what it held.
int32_t Scheduler::ExitDelete(int32_t status) {
  SimThread* self = Self();
  if (self == nullptr) return kernel_error::kOutsideThread;
  Lock lock(mutex_);
  if (self->unwinding) return 0;
  self->exitStatus = status;
  self->deleteAtExit = true;
  self->unwinding = true;
  throw SimExit{};
}

uint64_t Scheduler::NextEventCycles() const {
  uint64_t next = pending_.empty() ? kNeverCycles : pending_.begin()->first;
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting) next = std::min(next, thread->wakeCycles);
  }
  return next;
}

void Scheduler::FireEvents(uint64_t atCycles) {
  while (!pending_.empty() && pending_.begin()->first <= atCycles) {
    PendingStart start = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    int32_t id = CreateLocked(start.params, nullptr);
    StartLocked(Find(id), std::move(start.body));
  }
  std::vector<SimThread*> woken;
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting && thread->wakeCycles <= atCycles)
      woken.push_back(thread.get());
  }
  std::sort(woken.begin(), woken.end(), [](const SimThread* a, const SimThread* b) {
    return a->wakeCycles != b->wakeCycles ? a->wakeCycles < b->wakeCycles : a->waitSeq < b->waitSeq;
  });
  for (SimThread* thread : woken) MakeReady(thread);
}

bool Scheduler::Run(uint64_t untilUs, const std::function<bool()>& stopWhen) {
  Lock lock(mutex_);
  if (over_ || running_ || Self() != nullptr) return false;
  running_ = true;
  runUntil_ = CyclesOfUs(untilUs);
  stopWhen_ = &stopWhen;
  bool stopped = false;
  while (!PastRunEnd()) {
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
    const uint64_t next = NextEventCycles();
    if (next > runUntil_) {
      if (runUntil_ != kNeverCycles) now_ = std::max(now_.load(), runUntil_);
      break;
    }
    now_ = std::max(now_.load(), next);
    FireEvents(now_.load());
  }
  running_ = false;
  stopWhen_ = nullptr;
  return stopped;
}

void Scheduler::EndAll() {
  Lock lock(mutex_);
  if (over_ || running_ || Self() != nullptr) return;
  over_ = true;
  for (auto& thread : threads_) {
    if (!thread->host) continue;
    thread->kill = true;
    Dispatch(lock, thread.get());
  }
  ready_.clear();
  ReleaseFinished(lock);
}

bool Scheduler::AnyTransfer() const {
  Lock lock(mutex_);
  for (const auto& thread : threads_) {
    if (thread->state == RunState::Waiting && thread->waitKind == WaitKind::Transfer) return true;
  }
  return false;
}

bool Scheduler::HolderName(std::string& name, uint64_t& progress) const {
  Lock lock(mutex_);
  if (holder_ == nullptr) return false;
  name = holder_->info.name;
  progress = kernelCalls_.load() + batonPasses_;
  return true;
}

}  // namespace sim
