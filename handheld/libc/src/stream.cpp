// The handheld's C streams: OpenDeviceStream gives a small buffered writer
// over the kernel's file services, from a fixed pool. Only writing modes are
// served ("wb", "ab"); the system reads files with sceIoRead itself.
#include "platform/stream.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "platform/io.h"

struct HandheldStream {
  int32_t fd;  // -1: the slot is free
  uint32_t used;
  // Sticky: once set, fwrite takes nothing more until the slot is opened anew.
  int32_t failed;
  uint8_t buffer[4096];
};

namespace {

constexpr int32_t kStreamCount = 2;
constexpr int32_t kClosed = -1;

// The slots need kClosed spelled out, since a zeroed fd would be a valid handle and the slot would
// look taken.
HandheldStream Streams[kStreamCount] = {{kClosed, 0, 0, {}}, {kClosed, 0, 0, {}}};

int32_t FlagsOfMode(const char* mode) {
  if (mode == nullptr) return -1;
  // Accepts "w" and "wb" alike; a longer mode such as "w+" is refused.
  bool binary = mode[1] == '\0' || (mode[1] == 'b' && mode[2] == '\0');
  if (!binary) return -1;
  if (mode[0] == 'w') return kIoWriteOnly | kIoCreate | kIoTruncate;
  if (mode[0] == 'a') return kIoWriteOnly | kIoCreate | kIoAppend;
  return -1;
}

// Everything buffered goes out; a short write marks the stream failed.
int32_t Drain(HandheldStream* stream) {
  uint32_t sent = 0;
  while (sent < stream->used && !stream->failed) {
    int32_t n = sceIoWrite(stream->fd, stream->buffer + sent, stream->used - sent);
    // A result of 0 counts as failure too, or the loop would never end.
    if (n <= 0) stream->failed = 1;
    if (n > 0) sent += static_cast<uint32_t>(n);
  }
  // Unsent bytes are dropped after a failure as well, so the buffer is empty on every return.
  stream->used = 0;
  return stream->failed ? EOF : 0;
}

}  // namespace

FILE* OpenDeviceStream(const char* path, const char* mode) {
  int32_t flags = FlagsOfMode(mode);
  if (flags < 0) return nullptr;
  HandheldStream* stream = nullptr;
  for (int32_t i = 0; i < kStreamCount && stream == nullptr; ++i)
    if (Streams[i].fd == kClosed) stream = &Streams[i];
  // The slot is found before the open, so a full pool neither truncates a file nor leaves a handle
  // without an owner.
  if (stream == nullptr) return nullptr;
  int32_t fd = sceIoOpen(path, flags, kIoAccessMode);
  if (fd < 0) return nullptr;
  // The slot is claimed only now, so a failed open leaves it free.
  stream->fd = fd;
  stream->used = 0;
  stream->failed = 0;
  return stream;
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream) {
  if (size == 0 || count == 0 || stream->failed) return 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  size_t total = size * count;
  size_t done = 0;
  while (done < total) {
    // A full buffer is drained only when more bytes come: 5000 bytes into an empty stream copy
    // 4096, drain, then leave 904 waiting for the next drain, fflush or fclose.
    if (stream->used == sizeof stream->buffer && Drain(stream) != 0) break;
    size_t room = sizeof stream->buffer - stream->used;
    size_t piece = total - done < room ? total - done : room;
    memcpy(stream->buffer + stream->used, bytes + done, piece);
    stream->used += static_cast<uint32_t>(piece);
    done += piece;
  }
  // Counts whole items taken into the buffer, which may not have reached the file yet.
  return done == total ? count : done / size;
}

int fflush(FILE* stream) {
  return Drain(stream);
}

int ferror(FILE* stream) {
  return stream->failed;
}

int fclose(FILE* stream) {
  if (stream == nullptr || stream->fd == kClosed) return EOF;
  int32_t drained = Drain(stream);
  int32_t closed = sceIoClose(stream->fd);
  // The slot is freed even when the drain or the close failed, so an error cannot use up the pool.
  stream->fd = kClosed;
  return drained != 0 || closed < 0 ? EOF : 0;
}
