// Suspends the threads the application started, for the length of a capture,
// and resumes exactly those afterwards.
#include "capture/thread_freeze.h"

#include <cstring>

#include "platform/thread.h"

int32_t StartupThreadIds[kMaxThreadIds];
int32_t StartupThreadCount = 0;
int32_t FrozenThreadIds[kMaxThreadIds];
int32_t FrozenThreadCount = 0;
uint8_t ThreadsFrozen = 0;

namespace {

// The platform reports the total, which may exceed what the array holds.
int32_t QueryThreadIds(int32_t* ids) {
  int32_t count = 0;
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, kMaxThreadIds, &count);
  if (count < 0) return 0;
  return count > kMaxThreadIds ? kMaxThreadIds : count;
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
  StartupThreadCount = QueryThreadIds(StartupThreadIds);
}

void FreezeThreads() {
  // 0 is no thread's id: the lists use it for a place left out.
  FreezeThreadsBeside(0);
}

void FreezeThreadsBeside(int32_t kept) {
  if (ThreadsFrozen) return;
  int32_t self = sceKernelGetThreadId();
  FrozenThreadCount = QueryThreadIds(FrozenThreadIds);
  for (int32_t i = 0; i < FrozenThreadCount; ++i) {
    int32_t id = FrozenThreadIds[i];
    if (IsSuspended(id) || id == self || id == kept || IsStartupThread(id)) FrozenThreadIds[i] = 0;
  }
  for (int32_t i = 0; i < FrozenThreadCount; ++i)
    if (FrozenThreadIds[i] != 0) sceKernelSuspendThread(FrozenThreadIds[i]);
  ThreadsFrozen = 1;
}

void ThawThreads() {
  if (!ThreadsFrozen) return;
  for (int32_t i = 0; i < FrozenThreadCount; ++i)
    if (FrozenThreadIds[i] != 0) sceKernelResumeThread(FrozenThreadIds[i]);
  ThreadsFrozen = 0;
}
