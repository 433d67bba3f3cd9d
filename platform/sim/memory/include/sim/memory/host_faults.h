// The simulation's one handler of memory faults. Two of its parts protect
// memory on purpose: the video memory (a page's first touch after a frame
// query is charged) and the threads' stack guards (a thread that runs into
// its guard ends the run, named). Any other fault goes on to the handler that
// was there before.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

class VideoRam;

// Installs the handler once per process.
void InstallFaultHandler();

// What the handler tells of the calling thread's stack; set on the thread
// itself, kept by the caller while the thread runs.
struct StackGuard {
  uintptr_t low = 0;   // the guard's first byte
  uintptr_t high = 0;  // one past its last byte
  char name[32] = {};
  int32_t askedBytes = 0;
  size_t hostBytes = 0;
};
void SetThreadGuard(const StackGuard* guard);

// The video memory whose protected pages the handler opens; null: none.
void SetFaultVideoMemory(VideoRam* memory);

// Visible frame pixels on the pages the calling thread touched, handed over
// once, for the kernel call that charges them.
uint64_t TakeTouchPixels();
void AddTouchPixels(uint64_t pixels);

// Writes a line to the standard error and ends the process with status 1,
// from any thread, even a signal handler.
[[noreturn]] void StopProcess(const char* first, const char* name, const char* last);

}  // namespace sim
