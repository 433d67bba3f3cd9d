// The kernel's file services on memory: one buffer per path, handles with a
// position of their own. Errors are the kernel's codes the code under test
// tells apart: a path that is not there, a handle that is not open.
#include "memory_files.h"

#include <algorithm>
#include <cstring>

#include "platform/errors.h"
#include "platform/io.h"

namespace fuzz_support {
namespace {

// A handle names its file by path and holds no pointer to the bytes, so two handles on one path
// see each other's writes but keep separate positions.
struct Handle {
  bool open = false;
  std::string path;
  uint64_t position = 0;
};

// Handle numbers are the slot in Handles() plus this, so 3 is slot 0 and 4 is slot 1.
constexpr int32_t kFirstHandle = 3;

std::vector<Handle>& Handles() {
  static std::vector<Handle> handles;
  return handles;
}

// The open handle's file, or null.
Handle* Find(int32_t fd) {
  std::vector<Handle>& handles = Handles();
  // Widened to 64 bits so that the subtraction cannot overflow for the most negative fd; fd 2
  // gives -1 and is refused below.
  const int64_t index = int64_t{fd} - kFirstHandle;
  if (index < 0 || index >= static_cast<int64_t>(handles.size())) return nullptr;
  Handle& handle = handles[static_cast<size_t>(index)];
  // A handle whose path has been removed or renamed away counts as not open. The callers rely on
  // this: their Files()[handle->path] would otherwise create an empty file.
  return handle.open && Files().count(handle.path) != 0 ? &handle : nullptr;
}

}  // namespace

MemoryFiles& Files() {
  static MemoryFiles files;
  return files;
}

void ClearFiles() {
  Files().clear();
  // Dropping the slots also restarts the numbering, so the next open gives 3 again.
  Handles().clear();
}

size_t OpenHandles() {
  const std::vector<Handle>& handles = Handles();
  return static_cast<size_t>(
      std::count_if(handles.begin(), handles.end(), [](const Handle& h) { return h.open; }));
}

}  // namespace fuzz_support

using fuzz_support::Files;

extern "C" {

int32_t sceIoOpen(const char* path, int32_t flags, int32_t) {
  if (path == nullptr) return kernel_error::kInvalidArgument;
  auto file = Files().find(path);
  if (file == Files().end()) {
    if ((flags & kIoCreate) == 0) return kernel_error::kNotFound;
    file = Files().emplace(path, std::vector<uint8_t>()).first;
  } else if ((flags & kIoCreate) != 0 && (flags & kIoExclusive) != 0) {
    return kernel_error::kFileExists;
  }
  if ((flags & kIoTruncate) != 0) file->second.clear();
  std::vector<fuzz_support::Handle>& handles = fuzz_support::Handles();
  // Slots are appended and not reused before ClearFiles, so the number of a closed handle stays
  // bad. The append may move the vector, which ends the use of pointers Find gave earlier.
  handles.push_back({true, path, 0});
  return static_cast<int32_t>(handles.size() - 1) + fuzz_support::kFirstHandle;
}

int32_t sceIoClose(int32_t fd) {
  fuzz_support::Handle* handle = fuzz_support::Find(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  handle->open = false;
  return 0;
}

int32_t sceIoRead(int32_t fd, void* data, uint32_t length) {
  fuzz_support::Handle* handle = fuzz_support::Find(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  const std::vector<uint8_t>& bytes = Files()[handle->path];
  // A seek or a truncating open can leave the position past the end, where the unsigned
  // subtraction would wrap. With 10 bytes, position 8 and length 5, left is 2 and 2 bytes are
  // moved; at the end the read gives 0.
  const uint64_t left = handle->position < bytes.size() ? bytes.size() - handle->position : 0;
  const uint32_t moved = static_cast<uint32_t>(std::min<uint64_t>(left, length));
  if (moved > 0) std::memcpy(data, bytes.data() + handle->position, moved);
  handle->position += moved;
  return static_cast<int32_t>(moved);
}

int32_t sceIoWrite(int32_t fd, const void* data, uint32_t length) {
  fuzz_support::Handle* handle = fuzz_support::Find(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  std::vector<uint8_t>& bytes = Files()[handle->path];
  // Writing past the end fills the gap with zeros: 4 bytes, position 10 and length 2 give 12
  // bytes, of which 4 to 9 are zero.
  if (bytes.size() < handle->position + length) bytes.resize(handle->position + length);
  if (length > 0) std::memcpy(bytes.data() + handle->position, data, length);
  handle->position += length;
  return static_cast<int32_t>(length);
}

int64_t sceIoLseek(int32_t fd, int64_t offset, int32_t whence) {
  fuzz_support::Handle* handle = fuzz_support::Find(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  const int64_t size = static_cast<int64_t>(Files()[handle->path].size());
  // An unknown whence also lands on size here, but the range check below refuses it before the
  // position changes.
  const int64_t base = whence == kIoSeekSet       ? 0
                       : whence == kIoSeekCurrent ? static_cast<int64_t>(handle->position)
                                                  : size;
  if (whence < kIoSeekSet || whence > kIoSeekEnd || base + offset < 0)
    return kernel_error::kInvalidArgument;
  handle->position = static_cast<uint64_t>(base + offset);
  return base + offset;
}

int32_t sceIoLseek32(int32_t fd, int32_t offset, int32_t whence) {
  return static_cast<int32_t>(sceIoLseek(fd, offset, whence));
}

int32_t sceIoMkdir(const char*, int32_t) {
  return 0;  // folders are not kept: every path may hold a file
}

int32_t sceIoRemove(const char* path) {
  if (path == nullptr) return kernel_error::kInvalidArgument;
  return Files().erase(path) != 0 ? 0 : kernel_error::kNotFound;
}

int32_t sceIoRename(const char* oldPath, const char* newPath) {
  if (oldPath == nullptr || newPath == nullptr) return kernel_error::kInvalidArgument;
  auto from = Files().find(oldPath);
  if (from == Files().end()) return kernel_error::kNotFound;
  // The bytes are taken out before the erase destroys them, and stored again only after it, so
  // renaming a path to itself keeps the file.
  std::vector<uint8_t> bytes = std::move(from->second);
  Files().erase(from);
  Files()[newPath] = std::move(bytes);  // as the host's rename, it replaces
  return 0;
}

}  // extern "C"
