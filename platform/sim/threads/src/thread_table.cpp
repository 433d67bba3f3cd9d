// The scheduler's thread services: creation, start, suspension, the status
// record and the id list, kept apart from the baton and the run loop.
#include <cstring>

#include "platform/errors.h"
#include "sim/threads/scheduler.h"
#include "sim/threads/sim_thread.h"

namespace sim {
namespace {

constexpr int32_t kLowestPriority = 1;
constexpr int32_t kHighestPriority = 127;
constexpr uint32_t kStatusRecordSize = sizeof(ThreadStatus);

// Gives 0 for a value outside the three cases; ReferStatus asks only for a waiting thread.
int32_t WaitTypeOf(WaitKind kind) {
  switch (kind) {
    case WaitKind::Delay:
      return 2;
    case WaitKind::Vblank:
      return 3;
    case WaitKind::Transfer:
      return 4;
  }
  return 0;
}

}  // namespace

// Both priority bounds are inclusive. The check reads no shared state, so it comes before the
// lock.
int32_t Scheduler::Create(const ThreadParams& params) {
  if (params.priority < kLowestPriority || params.priority > kHighestPriority) {
    return kernel_error::kIllegalPriority;
  }
  Lock lock(mutex_);
  return CreateLocked(params, Self());
}

// The caller must hold mutex_, since the id and the append both depend on threads_ staying
// unchanged. A null creator is allowed and passes on no user mode.
int32_t Scheduler::CreateLocked(const ThreadParams& params, SimThread* creator) {
  auto thread = std::make_unique<SimThread>();
  // Ids follow the table's size: with two records present, the next is kFirstThreadId + 2. This
  // relies on Delete leaving its record in place, because a shrinking table would hand out an id
  // already in use.
  thread->info.id = kFirstThreadId + static_cast<int32_t>(threads_.size());
  thread->info.name = params.name;
  thread->info.priority = params.priority;
  // User mode is inherited: a user-mode creator gets a user-mode thread even when params.userMode
  // is false.
  thread->info.userMode = params.userMode || (creator != nullptr && creator->info.userMode);
  thread->info.byPlugin = PluginCaller(creator);
  thread->info.stackSize = params.stackSize;
  thread->owner = this;
  thread->initialPriority = params.priority;
  thread->entry = params.entry;
  thread->drawsOnly = params.drawsOnly;
  threads_.push_back(std::move(thread));
  return threads_.back()->info.id;
}

int32_t Scheduler::Start(int32_t id, ThreadBody body) {
  Lock lock(mutex_);
  SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  return StartLocked(thread, std::move(body));
}

// Wraps the thread's stored entry and its arguments into a body for StartLocked, so it needs a
// thread created with an entry.
int32_t Scheduler::StartEntry(int32_t id, uint32_t argLength, const void* argp) {
  if (argLength > 0 && argp == nullptr) return kernel_error::kIllegalArgument;
  Lock lock(mutex_);
  SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  if (thread->entry == nullptr) return kernel_error::kIllegalThread;
  const auto* bytes = static_cast<const uint8_t*>(argp);
  // The body owns a copy of the argument bytes, so the caller's buffer need not outlive this call.
  // A null argp passes the check above only with length 0 and gives an empty copy.
  std::vector<uint8_t> copy(bytes, bytes + (argp != nullptr ? argLength : 0));
  ThreadEntry entry = thread->entry;
  bool hasArgs = argp != nullptr;
  return StartLocked(thread, [entry, argLength, hasArgs, copy = std::move(copy)]() mutable {
    return entry(argLength, hasArgs && !copy.empty() ? copy.data() : nullptr);
  });
}

// Only marks the record, which stays in threads_ and keeps later ids distinct; IdList skips it
// from then on.
int32_t Scheduler::Delete(int32_t id) {
  Lock lock(mutex_);
  SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  if (thread->state != RunState::Dormant) return kernel_error::kNotDormant;
  thread->info.deleted = true;
  return 0;
}

int32_t Scheduler::Suspend(int32_t id) {
  Lock lock(mutex_);
  SimThread* self = Self();
  SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  // Counted before the checks below, so refused calls are included; suspendsByPlugin counts only
  // those that took effect.
  if (PluginCaller(self)) ++thread->info.suspendCallsByPlugin;
  if (thread == self) return kernel_error::kIllegalThread;
  if (thread->state == RunState::Dormant) return kernel_error::kDormant;
  if (thread->info.suspended) return kernel_error::kAlreadySuspended;
  thread->info.suspended = true;
  // A waiting thread keeps its state and wait kind and just gains the flag.
  if (thread->state == RunState::Ready) Unqueue(thread);
  thread->lastSuspendByPlugin = PluginCaller(self);
  if (thread->lastSuspendByPlugin) ++thread->info.suspendsByPlugin;
  return 0;
}

int32_t Scheduler::Resume(int32_t id) {
  Lock lock(mutex_);
  SimThread* self = Self();
  SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  if (!thread->info.suspended) return kernel_error::kNotSuspended;
  thread->info.suspended = false;
  if (PluginCaller(self)) ++thread->info.resumesByPlugin;
  // The thread rejoins at the back of its priority's queue, behind those already there. One still
  // waiting is not queued here.
  if (thread->state == RunState::Ready) ready_[thread->info.priority].push_back(thread);
  return 0;
}

// The caller must set status->size to the exact record size beforehand; any other value is refused
// before the record is written.
int32_t Scheduler::ReferStatus(int32_t id, ThreadStatus* status) const {
  if (status == nullptr || status->size != kStatusRecordSize) {
    return kernel_error::kIllegalArgument;
  }
  Lock lock(mutex_);
  const SimThread* thread = Find(id);
  if (thread == nullptr) return kernel_error::kUnknownThread;
  // Clearing wipes the caller's size, hence the store after it. It also leaves the name
  // terminated, as strncpy stops one byte short of the field.
  std::memset(status, 0, sizeof(*status));
  status->size = kStatusRecordSize;
  std::strncpy(status->name, thread->info.name.c_str(), sizeof(status->name) - 1);
  status->attribute = thread->info.userMode ? kThreadAttrUser : 0;
  switch (thread->state) {
    case RunState::Dormant:
      status->status = kThreadStatusDormant;
      break;
    case RunState::Ready:
      status->status = kThreadStatusReady;
      break;
    case RunState::Running:
      status->status = kThreadStatusRunning;
      break;
    case RunState::Waiting:
      status->status = kThreadStatusWaiting;
      status->waitType = WaitTypeOf(thread->waitKind);
      break;
  }
  if (thread->info.suspended) {
    // A suspended thread that could run shows as suspended only; a waiting one as both.
    if (thread->state != RunState::Waiting) status->status = 0;
    status->status |= kThreadStatusSuspended;
  }
  status->entry = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(thread->entry));
  status->stackSize = thread->info.stackSize;
  status->initialPriority = thread->initialPriority;
  status->currentPriority = thread->info.priority;
  status->exitStatus = thread->exitStatus;
  return 0;
}

// Counts past capacity so a caller can learn the size needed: with five undeleted threads and
// capacity 2, two ids are written and count becomes 5. Capacity 0 with null ids just counts.
int32_t Scheduler::IdList(int32_t* ids, int32_t capacity, int32_t* count) const {
  if (capacity < 0 || (capacity > 0 && ids == nullptr)) return kernel_error::kIllegalArgument;
  Lock lock(mutex_);
  int32_t total = 0;
  for (const auto& thread : threads_) {
    if (thread->info.deleted) continue;  // a returned thread stays, dormant, until deleted
    if (total < capacity) ids[total] = thread->info.id;
    ++total;
  }
  if (count != nullptr) *count = total;
  return 0;
}

// Returns copies made under the lock, deleted threads included. The exit status and readiness are
// filled in from the thread's own fields.
std::vector<ThreadInfo> Scheduler::Threads() const {
  Lock lock(mutex_);
  std::vector<ThreadInfo> infos;
  infos.reserve(threads_.size());
  for (const auto& thread : threads_) {
    infos.push_back(thread->info);
    infos.back().exitStatus = thread->exitStatus;
    infos.back().ready = thread->state == RunState::Ready && !thread->info.suspended;
  }
  return infos;
}

int Scheduler::LeftSuspendedByPlugin() const {
  Lock lock(mutex_);
  int count = 0;
  for (const auto& thread : threads_) {
    // Both tests are needed, because Resume clears suspended but leaves lastSuspendByPlugin set.
    if (thread->info.suspended && thread->lastSuspendByPlugin) ++count;
  }
  return count;
}

}  // namespace sim
