// The fault handler: a protected video-memory page is opened and its cost
// noted for the thread that touched it; a touch of a stack guard stops the
// run with the thread's name. Everything here is safe in a signal handler:
// thread-local words, atomics, mprotect, write and _exit.
#include "sim/memory/host_faults.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "sim/memory/video_ram.h"

namespace sim {
namespace {

// Initial-exec: the handler may read them without the loader's help.
__attribute__((tls_model("initial-exec"))) thread_local const StackGuard* t_guard = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local uint64_t t_touchPixels = 0;

std::atomic<VideoRam*> g_video{nullptr};
struct sigaction g_previous;

void WriteAll(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// The handler that was installed before, as it would have run.
void Chain(int signal, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal, info, context);
    return;
  }
  if (g_previous.sa_handler == SIG_IGN) return;
  if (g_previous.sa_handler != SIG_DFL) {
    g_previous.sa_handler(signal);
    return;
  }
  // The default action: restored, the fault comes again when the handler returns.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
}

// Decimal digits of value at the end of text (no formatting functions here).
void AppendNumber(char* text, size_t size, uint64_t value) {
  char digits[24];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0);
  size_t at = std::strlen(text);
  while (count > 0 && at + 1 < size) text[at++] = digits[--count];
  text[at] = '\0';
}

void StackMessage(const StackGuard& guard) {
  char sizes[96] = "\" ran past the end of its stack (";
  AppendNumber(sizes, sizeof sizes, static_cast<uint64_t>(guard.askedBytes));
  std::strncat(sizes, " bytes asked, ", sizeof sizes - std::strlen(sizes) - 1);
  AppendNumber(sizes, sizeof sizes, guard.hostBytes);
  std::strncat(sizes, " on the host)", sizeof sizes - std::strlen(sizes) - 1);
  StopProcess("thread \"", guard.name, sizes);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  int savedErrno = errno;
  const auto address = reinterpret_cast<uintptr_t>(info->si_addr);
  VideoRam* video = g_video.load(std::memory_order_acquire);
  if (video != nullptr && video->OpenPage(info->si_addr)) {
    errno = savedErrno;
    return;
  }
  const StackGuard* guard = t_guard;
  if (guard != nullptr && address >= guard->low && address < guard->high) StackMessage(*guard);
  errno = savedErrno;
  Chain(signal, info, context);
}

}  // namespace

void InstallFaultHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &g_previous);
  });
}

void SetThreadGuard(const StackGuard* guard) {
  t_guard = guard;
}

void SetFaultVideoMemory(VideoRam* memory) {
  g_video.store(memory, std::memory_order_release);
}

uint64_t TakeTouchPixels() {
  uint64_t pixels = t_touchPixels;
  t_touchPixels = 0;
  return pixels;
}

void AddTouchPixels(uint64_t pixels) {
  t_touchPixels += pixels;
}

void StopProcess(const char* first, const char* name, const char* last) {
  WriteAll(program_invocation_short_name);
  WriteAll(": ");
  WriteAll(first);
  WriteAll(name);
  WriteAll(last);
  WriteAll("; the run is stopped\n");
  _exit(1);
}

}  // namespace sim
