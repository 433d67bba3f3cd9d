// One section of a PSCM.DAT, copied from a title's open PBP or from a whole
// picture file, through the work block in chunks of at most its size.
#include "base/scratch_buffer.h"
#include "metadata/pscm_dat.h"
#include "platform/io.h"

namespace {

// The size of an open file, leaving it at its start; 0 when it cannot be told.
int32_t FileSize(int32_t fd) {
  int32_t size = sceIoLseek32(fd, 0, kIoSeekEnd);
  sceIoLseek32(fd, 0, kIoSeekSet);
  return size > 0 ? size : 0;
}

// The count copied, or kCopyIncomplete: a section cut short by a read error
// would be kept for good, since a PSCM.DAT is never replaced.
int32_t CopyChunks(int32_t output, int32_t source, int32_t count) {
  int32_t written = 0;
  while (written < count) {
    int32_t chunk = count - written;
    if (chunk > static_cast<int32_t>(kScratchBufferSize))
      chunk = static_cast<int32_t>(kScratchBufferSize);
    int32_t got = sceIoRead(source, ScratchBuffer, static_cast<uint32_t>(chunk));
    if (got <= 0) return kCopyIncomplete;
    if (sceIoWrite(output, ScratchBuffer, static_cast<uint32_t>(got)) != got)
      return kCopyIncomplete;
    written += got;
  }
  return written;
}

}  // namespace

int32_t CopySection(const char* path, int32_t output, int32_t source, int32_t count) {
  int32_t opened = -1;
  if (source < 0 || count <= 0) {
    opened = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
    if (opened < 0) return 0;
    source = opened;
    count = FileSize(opened);
  }
  int32_t written = output < 0 ? 0 : CopyChunks(output, source, count);
  if (opened >= 0) sceIoClose(opened);
  return written;
}
