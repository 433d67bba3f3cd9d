// Host threads on stacks of the simulation's own: one mapping holds a signal
// stack, the guard and the stack, so that a thread that runs into its guard
// can still be named by the fault handler.
#include "sim/threads/host_thread.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/errors.h"

namespace sim {
namespace {

// Host frames are larger than the handheld's: 64-bit words, the C++ library
// and the simulation's own calls run on the same stack. The sanitizers'
// red zones make them larger still.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kHostStackFactor = 64;
#else
constexpr size_t kHostStackFactor = 16;
#endif
constexpr size_t kOwnThreadStackBytes = 256 * 1024;  // the simulation's own host code
constexpr size_t kLeastStackBytes = 64 * 1024;       // room for the C library's own frames
// No partition of the handheld holds a larger stack than its 24 MB user partition.
constexpr int32_t kLargestAskedBytes = 24 * 1024 * 1024;
constexpr size_t kGuardBytes = 64 * 1024;  // deeper than any one host frame
constexpr size_t kSignalStackBytes = 64 * 1024;
constexpr uint8_t kPaint = 0xA5;

size_t PageBytes() {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

size_t RoundUpToPages(size_t bytes) {
  const size_t page = PageBytes();
  return (bytes + page - 1) / page * page;
}

}  // namespace

size_t HostStackBytes(int32_t askedBytes) {
  size_t bytes =
      askedBytes <= 0 ? kOwnThreadStackBytes : static_cast<size_t>(askedBytes) * kHostStackFactor;
  bytes = std::max({bytes, kLeastStackBytes, static_cast<size_t>(PTHREAD_STACK_MIN)});
  return RoundUpToPages(bytes);
}

HostThread::~HostThread() {
  if (started_) Join();
}

int32_t HostThread::Start(const std::string& name, int32_t askedBytes, Run run, void* argument) {
  if (askedBytes > kLargestAskedBytes) return kernel_error::kOutOfMemory;
  stackBytes_ = HostStackBytes(askedBytes);
  mappingBytes_ = kSignalStackBytes + kGuardBytes + stackBytes_;
  void* mapping = mmap(nullptr, mappingBytes_, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (mapping == MAP_FAILED) return kernel_error::kOutOfMemory;
  mapping_ = static_cast<uint8_t*>(mapping);
  uint8_t* guard = mapping_ + kSignalStackBytes;
  stack_ = guard + kGuardBytes;
  mprotect(guard, kGuardBytes, PROT_NONE);
  std::memset(stack_, kPaint, stackBytes_);

  guard_.low = reinterpret_cast<uintptr_t>(guard);
  guard_.high = guard_.low + kGuardBytes;
  std::strncpy(guard_.name, name.c_str(), sizeof guard_.name - 1);
  guard_.askedBytes = askedBytes;
  guard_.hostBytes = stackBytes_;
  run_ = run;
  argument_ = argument;

  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstack(&attributes, stack_, stackBytes_);
  if (error == 0) error = pthread_create(&handle_, &attributes, &HostThread::Entry, this);
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    munmap(mapping_, mappingBytes_);
    mapping_ = nullptr;
    return kernel_error::kOutOfMemory;
  }
  started_ = true;
  return 0;
}

void* HostThread::Entry(void* argument) {
  auto* self = static_cast<HostThread*>(argument);
  self->entryFrame_ = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // The sanitizers bring a signal stack of their own; elsewhere the handler
  // runs on the one in the mapping, away from the overflowing stack.
  stack_t existing{};
  sigaltstack(nullptr, &existing);
  const bool ownSignalStack = (existing.ss_flags & SS_DISABLE) != 0;
  if (ownSignalStack) {
    stack_t signalStack{};
    signalStack.ss_sp = self->mapping_;
    signalStack.ss_size = kSignalStackBytes;
    sigaltstack(&signalStack, nullptr);
  }
  SetThreadGuard(&self->guard_);
  self->run_(self->argument_);
  SetThreadGuard(nullptr);
  if (ownSignalStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  return nullptr;
}

void HostThread::Join() {
  if (!started_) return;
  pthread_join(handle_, nullptr);
  started_ = false;
  MeasurePeak();
  munmap(mapping_, mappingBytes_);
  mapping_ = nullptr;
}

// Plain reads of a stack the sanitizer may have left marked.
__attribute__((no_sanitize("address"))) void HostThread::MeasurePeak() {
  const uint8_t* lowest = stack_;
  const uint8_t* end = stack_ + stackBytes_;
  while (lowest < end && *lowest == kPaint) ++lowest;
  const auto deepest = reinterpret_cast<uintptr_t>(lowest);
  peakBytes_ = std::max(peakBytes_, entryFrame_ > deepest ? entryFrame_ - deepest : size_t{0});
}

}  // namespace sim
