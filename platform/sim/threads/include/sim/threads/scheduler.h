// The one simulated processor: simulated threads on host threads, one baton,
// virtual time. See scheduler.cpp for how it works.
//
// The services of other files rely only on the calls marked "seam"; the rest
// belongs to the scheduler and the machine.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "sim/scenario/records.h"
#include "sim/scenario/scenario.h"

namespace sim {

enum class WaitKind {
  Delay,     // sceKernelDelayThread: an idle wait
  Vblank,    // sceDisplayWaitVblankStart: an idle wait
  Transfer,  // a file transfer under way: the run does not end here
};

constexpr uint64_t kNeverUs = UINT64_MAX;  // a wait no event ends

using ThreadBody = std::function<int32_t()>;

// What a thread is created with. userMode may still be forced on by a
// user-mode creator.
struct ThreadParams {
  std::string name;
  int32_t priority = 32;
  bool userMode = false;
  int32_t stackSize = 0;        // 0: the simulation's own thread
  ThreadEntry entry = nullptr;  // what sceKernelStartThread runs; null for host bodies
  bool drawsOnly = false;       // a game thread: it draws for ever, and finishes nothing
};

struct SimThread;
class HostThread;
class Watchdog;

class Scheduler {
 public:
  explicit Scheduler(const CpuCosts& costs = CpuCosts{}, uint32_t watchdogMs = 0);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  // seam: every kernel service calls this first. The caller is charged the
  // call and the video-memory pages it touched since its last one; a thread
  // of higher priority that became ready meanwhile takes the processor.
  void KernelCall();
  // seam: charges the calling simulated thread cycles of work; time passes,
  // due events fire and a thread they ready that outranks it runs first.
  void Charge(uint64_t cycles);
  // seam: what work costs on this processor.
  const CpuCosts& Costs() const { return costs_; }
  // seam: blocks the calling simulated thread for durationUs of virtual time
  // while others run. From a host thread outside the machine (a test calling
  // a service directly while the machine is stopped) it returns at once.
  void Wait(WaitKind kind, uint64_t durationUs);
  // seam: the same for durationUs of processor time measured elsewhere (the
  // MIPS processor's instructions at its own clock).
  void ChargeUs(uint64_t durationUs);
  // The same when no event falls inside the time and no ready thread
  // outranks the caller, so that the charge cannot hand the processor on;
  // otherwise false, with nothing charged.
  bool ChargeUsIfQuiet(uint64_t durationUs);
  // seam: virtual time in microseconds since boot.
  uint64_t NowUs() const;
  // seam: the calling simulated thread's id, or -1 on a host thread.
  int32_t CurrentThreadId() const;
  // seam: whether the calling thread was created by the module's code.
  bool CallerIsPlugin() const;
  // seam: whether the calling simulated thread runs in user mode.
  bool CallerIsUserMode() const;
  // seam: the processor cycles charged to thread id so far (0: no such thread).
  uint64_t BusyCycles(int32_t id) const;

  // Blocks the calling simulated thread until virtual time atUs (kNeverUs:
  // until the run ends).
  void WaitUntil(WaitKind kind, uint64_t atUs);
  // Called at every kernel call of a simulated thread, after its charge, with
  // its id; set before the run starts.
  void SetCallObserver(std::function<void(int32_t)> observer);
  // Called at every kernel call of a simulated thread at its entry, after
  // the charge for the pages it touched and before the call's own; set
  // before the run starts.
  void SetEntryObserver(std::function<void(int32_t)> observer);
  // Prices the frame pixels a thread (by id) read since its last charge;
  // set before the run starts. Unset: each pixel at the cost table's framePixel.
  void SetTouchPricer(std::function<uint64_t(int32_t, uint64_t)> pricer);
  // seam: the cycles the calling thread owes for the frame pixels it read
  // since its last charge, handed over once.
  uint64_t TakeTouchCharge();
  // Lets a ready thread of strictly higher priority than the caller run now.
  void YieldIfOutranked();
  // While set, threads the calling thread creates count as the module's.
  void SetPluginContext(bool on);

  // Thread services; they give 0, an id, or a kernel error code.
  int32_t Create(const ThreadParams& params);
  int32_t Start(int32_t id, ThreadBody body);
  // Starts the thread's entry with a copy of argLength bytes at argp.
  int32_t StartEntry(int32_t id, uint32_t argLength, const void* argp);
  int32_t Delete(int32_t id);  // a dormant thread only
  // Ends the calling thread with status and deletes it; returns only to a
  // caller that is no simulated thread.
  int32_t ExitDelete(int32_t status);
  int32_t Suspend(int32_t id);
  int32_t Resume(int32_t id);
  int32_t ReferStatus(int32_t id, ThreadStatus* status) const;
  int32_t IdList(int32_t* ids, int32_t capacity, int32_t* count) const;
  // Creates and starts a thread when virtual time reaches atUs.
  void ScheduleThread(uint64_t atUs, ThreadParams params, ThreadBody body);

  // Plays until virtual time untilUs, or until stopWhen (asked whenever every
  // thread waits) holds; gives whether stopWhen ended it. A thread that holds
  // the processor past untilUs finishes its hold first; threads still ready
  // then run at the next Run.
  bool Run(uint64_t untilUs, const std::function<bool()>& stopWhen = nullptr);
  // Ends every simulated thread where it waits; the run is over afterwards.
  void EndAll();
  bool AnyTransfer() const;
  // Cycles every thread but the game's drawing ones has held the processor
  // so far: what they have run, a hold cut by preemption as far as it got.
  uint64_t WorkRanCycles() const;

  uint64_t KernelCalls() const { return kernelCalls_.load(); }
  std::vector<ThreadInfo> Threads() const;
  int LeftSuspendedByPlugin() const;

 private:
  using Lock = std::unique_lock<std::mutex>;
  struct Finished;

  SimThread* Self() const;
  SimThread* Find(int32_t id) const;
  bool PluginCaller(const SimThread* self) const;
  void Ran(const SimThread* self, uint64_t cycles);
  int32_t CreateLocked(const ThreadParams& params, SimThread* creator);
  int32_t StartLocked(SimThread* thread, ThreadBody body);
  void MakeReady(SimThread* thread);
  void Unqueue(SimThread* thread);
  SimThread* PickReady();
  bool Outranked(const SimThread* self) const;
  bool PastRunEnd() const;
  void Hold(SimThread* self, uint64_t cycles);
  void Preempt(Lock& lock, SimThread* self);
  void WaitUntilCycles(WaitKind kind, uint64_t atCycles);
  void Park(Lock& lock, SimThread* self);
  void SwitchAway(Lock& lock, SimThread* self);
  void PassBaton(Lock& lock);
  bool StopAsked(Lock& lock);
  void GiveTo(SimThread* thread);
  void Dispatch(Lock& lock, SimThread* thread);
  void ReleaseFinished(Lock& lock);
  uint64_t NextEventCycles() const;
  void FireEvents(uint64_t atCycles);
  static void HostEntry(void* thread);
  void Trampoline(SimThread* thread);
  bool HolderName(std::string& name, uint64_t& progress) const;

  struct PendingStart {
    ThreadParams params;
    ThreadBody body;
  };

  const CpuCosts costs_;
  std::function<void(int32_t)> callObserver_;
  std::function<void(int32_t)> entryObserver_;
  std::function<uint64_t(int32_t, uint64_t)> touchPricer_;
  mutable std::mutex mutex_;
  std::condition_variable loopWake_;
  SimThread* holder_ = nullptr;  // the thread holding the baton; null: the run loop
  bool running_ = false;
  bool over_ = false;
  const std::function<bool()>* stopWhen_ = nullptr;  // the current Run's condition
  uint64_t runUntil_ = 0;                            // cycles: the current Run's end
  std::atomic<uint64_t> now_{0};                     // cycles since boot
  std::atomic<uint64_t> kernelCalls_{0};
  uint64_t batonPasses_ = 0;
  uint64_t waitSeq_ = 0;
  uint64_t workRanCycles_ = 0;
  std::vector<std::unique_ptr<SimThread>> threads_;  // index: id - kFirstThreadId
  std::map<int32_t, std::deque<SimThread*>> ready_;  // by priority, first come first
  std::multimap<uint64_t, PendingStart> pending_;    // by cycles
  std::vector<Finished> finished_;                   // ended, host thread not yet joined
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace sim
