// Suspends the threads the application started, for the length of a capture,
// and resumes exactly those afterwards. A freeze holds every thread or none:
// when more threads exist than FrozenThreadIds holds, their list is a block,
// given back at the thaw. A thread made while the freeze lists and suspends
// (by a thread above the caller, at one of its kernel calls) is found by
// listing again until a list shows none left running.
#include "capture/thread_freeze.h"

#include <cstring>

#include "base/partition_blocks.h"
#include "capture/capture_reservation.h"
#include "platform/thread.h"

int32_t StartupThreadIds[kMaxThreadIds];
int32_t StartupThreadCount = 0;
int32_t FrozenThreadIds[kMaxThreadIds];
int32_t FrozenThreadCount = 0;
uint8_t ThreadsFrozen = 0;

namespace {

// Room for the threads made between the count and the list that must hold
// them: each kernel call lets a thread above the caller run.
constexpr int32_t kListHeadroom = 16;
constexpr int32_t kListTries = 3;
// Lists after the first suspends: the last must find no thread left running.
constexpr int32_t kRelistTries = 3;
constexpr uint32_t kHeldStatus = kThreadStatusSuspended | kThreadStatusDormant | kThreadStatusDead;

// A list of ids and the memory it lives in.
struct IdList {
  int32_t* ids;
  int32_t capacity;
  int32_t count;
  ThreadListMemory memory;
  bool block;  // ids is a block of its own, not a fixed array
};

int32_t RelistIds[kMaxThreadIds];
int32_t* StartupList = StartupThreadIds;
IdList Frozen = {FrozenThreadIds, kMaxThreadIds, 0, kListInPartitions, false};
IdList Relist = {RelistIds, kMaxThreadIds, 0, kListInPartitions, false};

// The platform stores at most capacity ids and reports the total, which may
// be more; a failed query is taken for no list at all (-1).
int32_t QueryThreadIds(int32_t* ids, int32_t capacity) {
  int32_t count = 0;
  if (sceKernelGetThreadmanIdList(kThreadListThreads, ids, capacity, &count) < 0) return -1;
  return count < 0 ? 0 : count;
}

void* ListAlloc(ThreadListMemory memory, uint32_t bytes) {
  return memory == kListInReservation ? ReservedAlloc(bytes) : BlockAlloc(bytes);
}

void ReleaseList(IdList& list, int32_t* fixed) {
  if (list.block && list.memory == kListInReservation) ReservedFree(list.ids);
  if (list.block && list.memory == kListInPartitions) BlockFree(list.ids);
  list = IdList{fixed, kMaxThreadIds, 0, list.memory, false};
}

// A block for capacity ids; false, the list left fixed, when none is had.
bool GrowList(IdList& list, int32_t capacity) {
  uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(int32_t);
  if (bytes > UINT32_MAX) return false;
  void* block = ListAlloc(list.memory, static_cast<uint32_t>(bytes));
  if (block == nullptr) return false;
  list.ids = static_cast<int32_t*>(block);
  list.capacity = capacity;
  list.block = true;
  return true;
}

// Every thread's id into list (fixed as long as they fit); false when no
// list can hold them all. A list too short is never taken for the whole.
bool ListEveryThread(IdList& list, int32_t* fixed) {
  ReleaseList(list, fixed);
  int32_t total = QueryThreadIds(list.ids, list.capacity);
  for (int32_t tries = 0; total > list.capacity && tries < kListTries; ++tries) {
    ReleaseList(list, fixed);
    int32_t capacity = total > INT32_MAX - kListHeadroom ? INT32_MAX : total + kListHeadroom;
    if (!GrowList(list, capacity)) return false;
    total = QueryThreadIds(list.ids, list.capacity);
  }
  if (total < 0 || total > list.capacity) {
    ReleaseList(list, fixed);
    return false;
  }
  list.count = total;
  return true;
}

bool IsStartupThread(int32_t id) {
  for (int32_t i = 0; i < StartupThreadCount; ++i)
    if (StartupList[i] == id) return true;
  return false;
}

// The status word; a failed query leaves it 0.
uint32_t StatusOf(int32_t id, bool* known) {
  ThreadStatus status;
  std::memset(&status, 0, sizeof status);
  status.size = sizeof status;
  *known = sceKernelReferThreadStatus(id, &status) >= 0;
  return status.status;
}

bool LeftAlone(int32_t id, int32_t self, int32_t kept) {
  return id == self || id == kept || IsStartupThread(id);
}

// The first list: every thread not left alone and not held already.
void SuspendListed(int32_t self, int32_t kept) {
  for (int32_t i = 0; i < Frozen.count; ++i) {
    int32_t id = Frozen.ids[i];
    bool known = false;
    if ((StatusOf(id, &known) & kHeldStatus) != 0 || LeftAlone(id, self, kept)) Frozen.ids[i] = 0;
  }
  for (int32_t i = 0; i < Frozen.count; ++i)
    if (Frozen.ids[i] != 0) sceKernelSuspendThread(Frozen.ids[i]);
}

// Room in the frozen list for every thread of the later list; false when no
// block for it can be had.
bool MakeRoomForRelist() {
  if (Relist.count <= Frozen.capacity - Frozen.count) return true;
  IdList grown = {nullptr, 0, 0, Frozen.memory, false};
  int64_t capacity = static_cast<int64_t>(Frozen.count) + Relist.count + kListHeadroom;
  if (capacity > INT32_MAX || !GrowList(grown, static_cast<int32_t>(capacity))) return false;
  std::memcpy(grown.ids, Frozen.ids, static_cast<size_t>(Frozen.count) * sizeof(int32_t));
  grown.count = Frozen.count;
  ReleaseList(Frozen, FrozenThreadIds);
  Frozen = grown;
  return true;
}

// A later list: threads running that the first did not hold are added and
// suspended. The number added, or -1 when the frozen list has no room.
int32_t SuspendNewcomers(int32_t self, int32_t kept) {
  if (!MakeRoomForRelist()) return -1;
  int32_t added = 0;
  for (int32_t i = 0; i < Relist.count; ++i) {
    int32_t id = Relist.ids[i];
    bool known = false;
    uint32_t status = StatusOf(id, &known);
    // A thread gone since the list, or one held, needs nothing more.
    if (!known || (status & kHeldStatus) != 0 || LeftAlone(id, self, kept)) continue;
    if (Frozen.count == Frozen.capacity) return -1;
    Frozen.ids[Frozen.count++] = id;
    sceKernelSuspendThread(id);
    ++added;
  }
  return added;
}

// Lists again until one list finds no thread left running.
bool HoldNewcomers(int32_t self, int32_t kept) {
  for (int32_t tries = 0; tries < kRelistTries; ++tries) {
    bool listed = ListEveryThread(Relist, RelistIds);
    int32_t added = listed ? SuspendNewcomers(self, kept) : -1;
    ReleaseList(Relist, RelistIds);
    if (added <= 0) return added == 0;
  }
  return false;
}

void ResumeFrozen() {
  for (int32_t i = 0; i < Frozen.count; ++i)
    if (Frozen.ids[i] != 0) sceKernelResumeThread(Frozen.ids[i]);
  FrozenThreadCount = 0;
  ReleaseList(Frozen, FrozenThreadIds);
}

}  // namespace

void RecordStartupThreads() {
  // Kept for the module's life: the start-up threads are the same at every shot.
  IdList list = {StartupThreadIds, kMaxThreadIds, 0, kListInPartitions, false};
  StartupThreadCount = ListEveryThread(list, StartupThreadIds) ? list.count : -1;
  StartupList = list.ids;
}

int32_t FreezeThreads() {
  // 0 is no thread's id: the lists use it for a place left out.
  return FreezeThreadsBeside(0, kListInPartitions);
}

int32_t FreezeThreadsBeside(int32_t kept, ThreadListMemory memory) {
  if (ThreadsFrozen) return 1;
  // Without every start-up thread known, any thread held could be one.
  if (StartupThreadCount < 0) return 0;
  int32_t self = sceKernelGetThreadId();
  Frozen.memory = memory;
  Relist.memory = memory;
  FrozenThreadCount = 0;
  if (!ListEveryThread(Frozen, FrozenThreadIds)) return 0;
  SuspendListed(self, kept);
  bool whole = HoldNewcomers(self, kept);
  FrozenThreadCount = Frozen.count;
  ThreadsFrozen = 1;
  if (whole) return 1;
  ThawThreads();
  return 0;
}

void ThawThreads() {
  if (!ThreadsFrozen) return;
  ResumeFrozen();
  ThreadsFrozen = 0;
}
