// Thread manager services. One processor: the ready thread with the smallest
// priority number runs; every call here is a point where a thread of higher
// priority that became ready takes over.
#pragma once

#include <cstddef>
#include <cstdint>

// A thread's entry gets a copy of the block passed to sceKernelStartThread.
using ThreadEntry = int32_t (*)(uint32_t argLength, void* argp);

// Status record filled by sceKernelReferThreadStatus. The caller sets size to
// sizeof(ThreadStatus) before the query. Words the host cannot hold (entry and
// stack addresses) keep their low 32 bits.
struct ThreadStatus {
  uint32_t size;            // 104
  char name[32];            // zero-terminated
  uint32_t attribute;       // kThreadAttrUser for user-mode threads
  uint32_t status;          // kThreadStatus* bits
  uint32_t entry;           // low bits of the entry address
  uint32_t stack;           // low bits of the stack address
  int32_t stackSize;        // bytes
  uint32_t globalPointer;   // unused on the host, 0
  int32_t initialPriority;  // priority at creation
  int32_t currentPriority;  // priority now
  int32_t waitType;         // 0 when not waiting
  int32_t waitId;           // 0 on the host
  int32_t wakeupCount;      // 0 on the host
  int32_t exitStatus;       // entry's result once it returned
  uint32_t runClocksLow;    // microseconds run, low word (0 on the host)
  uint32_t runClocksHigh;   // high word
  uint32_t interruptPreemptions;
  uint32_t threadPreemptions;
  uint32_t releaseCount;
};
static_assert(sizeof(ThreadStatus) == 104, "status record is 104 bytes");
static_assert(offsetof(ThreadStatus, attribute) == 36, "attribute at byte 36");
static_assert(offsetof(ThreadStatus, status) == 40, "status at byte 40");

constexpr uint32_t kThreadAttrUser = 0x80000000u;  // thread runs in user mode

// Status bits.
constexpr uint32_t kThreadStatusRunning = 0x01;
constexpr uint32_t kThreadStatusReady = 0x02;
constexpr uint32_t kThreadStatusWaiting = 0x04;
constexpr uint32_t kThreadStatusSuspended = 0x08;
constexpr uint32_t kThreadStatusDormant = 0x10;
constexpr uint32_t kThreadStatusDead = 0x20;

constexpr int32_t kThreadListThreads = 1;  // id list type: threads

extern "C" {

// Creates a dormant thread; gives its id (0 or more). options is null.
int32_t sceKernelCreateThread(const char* name, ThreadEntry entry, int32_t priority,
                              int32_t stackSize, uint32_t attributes, void* options);
// Starts a dormant thread with a copy of argLength bytes at argp. A thread
// whose entry returned is dormant again and may be started anew.
int32_t sceKernelStartThread(int32_t id, uint32_t argLength, void* argp);
// Deletes a dormant thread: its id leaves the id list.
int32_t sceKernelDeleteThread(int32_t id);
// Ends the calling thread with status and deletes it, so that its id leaves
// the id list and its stack is released. Returns only when called from no
// thread.
int32_t sceKernelExitDeleteThread(int32_t status);
// Waits for the given number of microseconds.
int32_t sceKernelDelayThread(uint32_t microseconds);
// Gives the calling thread's id.
int32_t sceKernelGetThreadId(void);
// Stores at most capacity ids of the given type; *count gets the total number.
int32_t sceKernelGetThreadmanIdList(int32_t type, int32_t* ids, int32_t capacity, int32_t* count);
// Fills the status record of a thread.
int32_t sceKernelReferThreadStatus(int32_t id, ThreadStatus* status);
// Holds a thread still until it is resumed; a waiting thread keeps waiting.
int32_t sceKernelSuspendThread(int32_t id);
// Lets a suspended thread run again.
int32_t sceKernelResumeThread(int32_t id);

}  // extern "C"
