// Holding the application still: every thread created after the watcher
// started is suspended for a capture and resumed after it.
#pragma once

#include <cstdint>

constexpr int32_t kMaxThreadIds = 64;

extern int32_t StartupThreadIds[kMaxThreadIds];
extern int32_t StartupThreadCount;
// The freeze's list while it holds at most kMaxThreadIds threads; a freeze
// of more takes a partition block for it instead.
extern int32_t FrozenThreadIds[kMaxThreadIds];
extern int32_t FrozenThreadCount;
extern uint8_t ThreadsFrozen;

void RecordStartupThreads();
// 1 when every thread to hold is suspended (or was already, by an earlier
// freeze); 0 when no list could hold every thread, and then none is.
int32_t FreezeThreads();
// As FreezeThreads, leaving the thread kept running as well.
int32_t FreezeThreadsBeside(int32_t kept);
void ThawThreads();
