// Suspends the threads the application started, for the length of a capture,
// and resumes exactly those afterwards. A freeze holds every thread or none:
// when more threads exist than FrozenThreadIds holds, their list is a
// partition block, given back at the thaw.
#include "capture/thread_freeze.h"

#include <cstring>

#include "base/partition_blocks.h"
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

// The freeze's list: FrozenThreadIds, or a block of its own.
int32_t* FrozenList = FrozenThreadIds;

// The platform stores at most capacity ids and reports the total, which may
// be more; a failed query is taken for no list at all (-1).
int32_t QueryThreadIds(int32_t* ids, int32_t capacity) {
  int32_t count = 0;
  if (sceKernelGetThreadmanIdList(kThreadListThreads, ids, capacity, &count) < 0) return -1;
  return count < 0 ? 0 : count;
}

void ReleaseList() {
  if (FrozenList != FrozenThreadIds) BlockFree(FrozenList);
  FrozenList = FrozenThreadIds;
}

// A block for capacity ids, or null when the partitions have no room.
int32_t* ListBlock(int32_t capacity) {
  uint64_t bytes = static_cast<uint64_t>(capacity) * sizeof(int32_t);
  if (bytes > UINT32_MAX) return nullptr;
  return static_cast<int32_t*>(BlockAlloc(static_cast<uint32_t>(bytes)));
}

// Every thread's id into FrozenList and their number into FrozenThreadCount;
// false when no list can hold them all.
bool ListEveryThread() {
  int32_t capacity = kMaxThreadIds;
  int32_t total = QueryThreadIds(FrozenThreadIds, capacity);
  for (int32_t tries = 0; total > capacity && tries < kListTries; ++tries) {
    ReleaseList();
    capacity = total > INT32_MAX - kListHeadroom ? INT32_MAX : total + kListHeadroom;
    int32_t* block = ListBlock(capacity);
    if (block == nullptr) return false;
    FrozenList = block;
    total = QueryThreadIds(FrozenList, capacity);
  }
  if (total < 0 || total > capacity) {
    ReleaseList();
    return false;
  }
  FrozenThreadCount = total;
  return true;
}

bool IsStartupThread(int32_t id) {
  for (int32_t i = 0; i < StartupThreadCount; ++i)
    if (StartupThreadIds[i] == id) return true;
  return false;
}

bool IsSuspended(int32_t id) {
  ThreadStatus status;
  std::memset(&status, 0, sizeof status);
  status.size = sizeof status;
  sceKernelReferThreadStatus(id, &status);
  return (status.status & kThreadStatusSuspended) != 0;
}

}  // namespace

void RecordStartupThreads() {
  int32_t count = QueryThreadIds(StartupThreadIds, kMaxThreadIds);
  StartupThreadCount = count > kMaxThreadIds ? kMaxThreadIds : (count < 0 ? 0 : count);
}

int32_t FreezeThreads() {
  // 0 is no thread's id: the lists use it for a place left out.
  return FreezeThreadsBeside(0);
}

int32_t FreezeThreadsBeside(int32_t kept) {
  if (ThreadsFrozen) return 1;
  int32_t self = sceKernelGetThreadId();
  FrozenThreadCount = 0;
  if (!ListEveryThread()) return 0;
  for (int32_t i = 0; i < FrozenThreadCount; ++i) {
    int32_t id = FrozenList[i];
    if (IsSuspended(id) || id == self || id == kept || IsStartupThread(id)) FrozenList[i] = 0;
  }
  for (int32_t i = 0; i < FrozenThreadCount; ++i)
    if (FrozenList[i] != 0) sceKernelSuspendThread(FrozenList[i]);
  ThreadsFrozen = 1;
  return 1;
}

void ThawThreads() {
  if (!ThreadsFrozen) return;
  for (int32_t i = 0; i < FrozenThreadCount; ++i)
    if (FrozenList[i] != 0) sceKernelResumeThread(FrozenList[i]);
  ReleaseList();
  ThreadsFrozen = 0;
}
