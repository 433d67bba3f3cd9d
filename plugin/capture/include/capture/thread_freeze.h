// Holding the application still: every thread created after the watcher
// started is suspended for a capture and resumed after it.
#pragma once

#include <cstdint>

constexpr int32_t kMaxThreadIds = 64;

extern int32_t StartupThreadIds[kMaxThreadIds];
extern int32_t StartupThreadCount;
extern int32_t FrozenThreadIds[kMaxThreadIds];
extern int32_t FrozenThreadCount;
extern uint8_t ThreadsFrozen;

void RecordStartupThreads();
void FreezeThreads();
// As FreezeThreads, leaving the thread kept running as well.
void FreezeThreadsBeside(int32_t kept);
void ThawThreads();
