// Holding the application still: every thread created after the watcher
// started is suspended for a capture and resumed after it.
#pragma once

#include <cstdint>

constexpr int32_t kMaxThreadIds = 64;

// Where a list of more than kMaxThreadIds threads is kept: a block of the
// row's partitions, or the quick shot's reservation (never the application's
// partition).
enum ThreadListMemory : int32_t {
  kListInPartitions = 0,
  kListInReservation = 1,
};

// The start-up list; more than kMaxThreadIds ids are kept in a block taken
// at start-up for the module's life. A count of -1: the list could not be
// had whole, and no freeze holds anything then.
extern int32_t StartupThreadIds[kMaxThreadIds];
extern int32_t StartupThreadCount;
// The freeze's list while it holds at most kMaxThreadIds threads; a freeze
// of more takes a block for it instead.
extern int32_t FrozenThreadIds[kMaxThreadIds];
extern int32_t FrozenThreadCount;
extern uint8_t ThreadsFrozen;

void RecordStartupThreads();
// 1 when every thread to hold is suspended (or was already, by an earlier
// freeze), also the threads made while it listed; 0 when no list could hold
// every thread, and then none is.
int32_t FreezeThreads();
// As FreezeThreads, leaving the thread kept running (or dormant) as well,
// its lists taken from memory.
int32_t FreezeThreadsBeside(int32_t kept, ThreadListMemory memory);
void ThawThreads();
