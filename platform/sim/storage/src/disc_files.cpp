// The file services on a disc image: files and folders found on its volume,
// read-only handles that keep their own position.
#include "platform/errors.h"
#include "platform/io.h"
#include "sim/storage/files.h"

namespace sim {

int32_t FileSystem::OpenOnImage(const Resolved& resolved, bool folder) {
  DiscEntry entry;
  const int32_t rc = ImageOf(resolved.device)->Find(resolved.names, entry);
  if (rc < 0) return rc;
  if (entry.folder != folder)
    return folder ? kernel_error::kNotDirectory : kernel_error::kIsDirectory;
  Handle handle;
  handle.folder = folder;
  handle.device = resolved.device;
  handle.entry = entry;
  return AddHandle(handle);
}

FileSystem::Transfer FileSystem::ReadImage(Handle& handle, void* data, uint32_t length) {
  const int32_t n = ImageOf(handle.device)->Read(handle.entry, handle.position, data, length);
  if (n < 0) return {n, 0};
  handle.position += static_cast<uint64_t>(n);
  return {n, TransferUs(handle.device, static_cast<uint64_t>(n))};
}

int64_t FileSystem::SeekImage(Handle& handle, int64_t offset, int32_t whence) {
  int64_t base;
  switch (whence) {
    case kIoSeekSet:
      base = 0;
      break;
    case kIoSeekCurrent:
      base = static_cast<int64_t>(handle.position);
      break;
    case kIoSeekEnd:
      base = static_cast<int64_t>(handle.entry.size);
      break;
    default:
      return kernel_error::kInvalidArgument;
  }
  // Both terms are far from the ends of the range: a file is below 4 GiB.
  if (offset < -base || offset > INT64_MAX - base) return kernel_error::kInvalidArgument;
  handle.position = static_cast<uint64_t>(base + offset);
  return base + offset;
}

}  // namespace sim
