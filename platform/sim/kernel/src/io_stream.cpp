// C streams on device paths: a FILE* whose bytes go through the simulated file
// services, so device roots, confinement, the free-bytes limit and transfer
// time apply to buffered output as to direct calls.
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/errors.h"
#include "platform/io.h"
#include "platform/stream.h"
#include "sim/kernel/streams.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/storage/files.h"
#include "sim/storage/host_errors.h"
#include "sim/threads/scheduler.h"

namespace {

// The handheld's C library is newlib, whose streams get BUFSIZ (1024 bytes)
// when the device reports no block size, as the handheld's file system does.
// The buffer decides how often a long write reaches the kernel: a capture's
// row loop pays its charges and may be preempted at each flush.
constexpr size_t kStreamBufferBytes = 1024;

struct StreamCookie {
  int32_t fd = -1;
  int probeIndex = -1;
  char buffer[kStreamBufferBytes];  // the host's C library sizes its own by the host's blocks
  std::FILE* file = nullptr;
  bool poweredOff = false;  // nothing more reaches the file services
};

// The streams open now, so that a power-off can free them.
std::mutex g_openMutex;
std::set<StreamCookie*> g_open;

void Forget(StreamCookie* stream) {
  std::lock_guard<std::mutex> lock(g_openMutex);
  g_open.erase(stream);
}

// The open flags of an fopen mode ("rb", "w+b", "ab"), or -1 when it is none.
int32_t FlagsOfMode(const char* mode) {
  if (mode == nullptr) return -1;
  bool update = false;
  for (const char* p = mode + (mode[0] ? 1 : 0); *p != '\0'; ++p) {
    if (*p == '+') {
      update = true;
    } else if (*p != 'b') {
      return -1;
    }
  }
  const int32_t access = update ? kIoReadWrite : 0;
  switch (mode[0]) {
    case 'r':
      return update ? kIoReadWrite : kIoReadOnly;
    case 'w':
      return (access ? access : kIoWriteOnly) | kIoCreate | kIoTruncate;
    case 'a':
      return (access ? access : kIoWriteOnly) | kIoCreate | kIoAppend;
    default:
      return -1;
  }
}

// The bytes a stream moves pass its buffer once more, at the C library's cost.
void ChargeStreamBytes(size_t size) {
  sim::MachineState* machine = sim::CurrentMachine();
  if (machine == nullptr) return;
  machine->scheduler->Charge(size * machine->scheduler->Costs().streamByte);
}

ssize_t StreamRead(void* cookie, char* data, size_t size) {
  const auto* stream = static_cast<StreamCookie*>(cookie);
  if (stream->poweredOff) return -1;
  int32_t n = sceIoRead(stream->fd, data, static_cast<uint32_t>(std::min<size_t>(size, INT32_MAX)));
  if (n < 0) {
    errno = sim::HostErrnoOfCode(n);
    return -1;
  }
  ChargeStreamBytes(static_cast<size_t>(n));
  return n;
}

// Fewer bytes than asked marks the stream failed; nothing written is an error,
// so the C library stops retrying, as on a full medium.
ssize_t StreamWrite(void* cookie, const char* data, size_t size) {
  const auto* stream = static_cast<StreamCookie*>(cookie);
  if (stream->poweredOff) {
    errno = EIO;
    return -1;
  }
  int32_t n =
      sceIoWrite(stream->fd, data, static_cast<uint32_t>(std::min<size_t>(size, INT32_MAX)));
  if (n <= 0 && size > 0) {
    errno = n < 0 ? sim::HostErrnoOfCode(n) : EIO;
    return -1;
  }
  ChargeStreamBytes(static_cast<size_t>(n));
  return n;
}

int StreamSeek(void* cookie, off64_t* position, int whence) {
  const auto* stream = static_cast<StreamCookie*>(cookie);
  if (stream->poweredOff) return -1;
  int64_t at = sceIoLseek(stream->fd, *position, whence);
  if (at < 0) {
    errno = EINVAL;
    return -1;
  }
  *position = at;
  return 0;
}

int StreamClose(void* cookie) {
  auto* stream = static_cast<StreamCookie*>(cookie);
  Forget(stream);
  if (stream->poweredOff) {
    delete stream;
    return 0;
  }
  sim::MachineState* machine = sim::CurrentMachine();
  const uint64_t bytes = machine ? machine->files->Size(stream->fd).value_or(0) : 0;
  const int32_t rc = sceIoClose(stream->fd);
  if (machine != nullptr && stream->probeIndex >= 0) {
    machine->probes->StreamClosed(stream->probeIndex, bytes);
  }
  delete stream;
  if (rc < 0) {
    errno = sim::HostErrnoOfCode(rc);
    return -1;
  }
  return 0;
}

}  // namespace

std::FILE* OpenDeviceStream(const char* path, const char* mode) {
  const int32_t flags = FlagsOfMode(mode);
  if (flags < 0) {
    errno = EINVAL;
    return nullptr;
  }
  const int32_t fd = sceIoOpen(path, flags, kIoAccessMode);
  if (fd < 0) {
    errno = sim::HostErrnoOfCode(fd);
    return nullptr;
  }
  auto* cookie = new StreamCookie{fd, -1, {}};
  const cookie_io_functions_t functions = {StreamRead, StreamWrite, StreamSeek, StreamClose};
  std::FILE* file = fopencookie(cookie, mode, functions);
  if (file == nullptr) {
    sceIoClose(fd);
    delete cookie;
    return nullptr;
  }
  setvbuf(file, cookie->buffer, _IOFBF, sizeof cookie->buffer);
  cookie->file = file;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    g_open.insert(cookie);
  }
  sim::MachineState* machine = sim::CurrentMachine();
  sim::StreamOpening record;
  record.threadId = machine->scheduler->CurrentThreadId();
  record.devicePath = path;
  record.hostPath = machine->files->HostPath(path).value_or(std::filesystem::path());
  record.mode = mode;
  record.openUs = machine->scheduler->NowUs();
  cookie->probeIndex =
      machine->probes->StreamOpened(std::move(record), machine->scheduler->CallerIsPlugin());
  // A frame copied before its stream was opened is encoded from here on.
  machine->scheduler->Charge(machine->probes->TakeOwedCycles(cookie->probeIndex));
  return file;
}

namespace sim {

void DropOpenStreams() {
  std::set<StreamCookie*> open;
  {
    std::lock_guard<std::mutex> lock(g_openMutex);
    open.swap(g_open);
  }
  for (StreamCookie* stream : open) {
    stream->poweredOff = true;
    std::fclose(stream->file);
  }
}

}  // namespace sim
