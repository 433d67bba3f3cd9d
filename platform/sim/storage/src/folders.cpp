// The path services of the simulated file system: folders, removal, renaming,
// and the Memory Stick driver's commands.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"
#include "platform/io.h"
#include "sim/storage/device_path.h"
#include "sim/storage/files.h"
#include "sim/storage/host_errors.h"

namespace sim {
namespace {

constexpr mode_t kHostFolderMode = 0777;  // less the host's umask

// The bytes a file gives back when its last name goes.
uint64_t ReclaimableSize(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) return 0;
  return static_cast<uint64_t>(info.st_size);
}

// The names a listing shows, in byte order: files and folders, as FAT holds
// nothing else.
std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::filesystem::file_status status = entry.symlink_status(error);
    if (std::filesystem::is_regular_file(status) || std::filesystem::is_directory(status))
      names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string WrittenLastName(const char* path) {
  DevicePath parsed;
  ParseDevicePath(path, parsed);
  return parsed.names.empty() ? std::string() : parsed.names.back();
}

}  // namespace

int32_t FileSystem::Mkdir(const char* path, int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved resolved;
  int32_t rc = Resolve(path, false, resolved, true);
  if (rc < 0) return rc;
  if (devices_[resolved.device].readOnly) return kernel_error::kReadOnly;
  (void)mode;  // FAT has no permissions to set
  if (mkdir(resolved.host.c_str(), kHostFolderMode) != 0) return KernelCodeOfErrno(errno);
  return 0;
}

int32_t FileSystem::Remove(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved resolved;
  int32_t rc = Resolve(path, false, resolved, true);
  if (rc < 0) return rc;
  if (devices_[resolved.device].readOnly) return kernel_error::kReadOnly;
  const uint64_t bytes = ReclaimableSize(resolved.host);
  if (unlink(resolved.host.c_str()) != 0) return KernelCodeOfErrno(errno);
  GiveBack(resolved.device, bytes);
  return 0;
}

int32_t FileSystem::Rename(const char* oldPath, const char* newPath) {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved from;
  Resolved to;
  int32_t rc = Resolve(oldPath, false, from, true);
  if (rc < 0) return rc;
  rc = Resolve(newPath, false, to, true);
  if (rc < 0) return rc;
  if (from.device != to.device) return kernel_error::kCrossDevice;
  if (devices_[from.device].readOnly) return kernel_error::kReadOnly;
  struct stat fromInfo;
  struct stat toInfo;
  const bool sameFile = lstat(from.host.c_str(), &fromInfo) == 0 &&
                        lstat(to.host.c_str(), &toInfo) == 0 && fromInfo.st_ino == toInfo.st_ino &&
                        fromInfo.st_dev == toInfo.st_dev;
  // Onto its own name in another case: FAT takes the new case. Onto another
  // file: FAT refuses, and neither file changes.
  if (sameFile) to.host.replace_filename(WrittenLastName(newPath));
  if (!sameFile && lstat(to.host.c_str(), &toInfo) == 0) return kernel_error::kFileExists;
  if (std::rename(from.host.c_str(), to.host.c_str()) != 0) return KernelCodeOfErrno(errno);
  return 0;
}

int32_t FileSystem::Dopen(const char* path) {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved resolved;
  int32_t rc = Resolve(path, true, resolved);
  if (rc < 0) return rc;
  if (ImageOf(resolved.device)) return OpenOnImage(resolved, true);
  int fd = open(resolved.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return KernelCodeOfErrno(errno);
  Handle handle;
  handle.folder = true;
  handle.hostFd = fd;
  handle.device = resolved.device;
  handle.listing = FolderNames(resolved.host);
  return AddHandle(handle);
}

int32_t FileSystem::Dread(int32_t fd, IoDirent* entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd < 0 || static_cast<size_t>(fd) >= handles_.size()) return kernel_error::kBadHandle;
  Handle& handle = handles_[static_cast<size_t>(fd)];
  if (!handle.open || !handle.folder) return kernel_error::kBadHandle;
  if (handle.hostFd < 0) return kernel_error::kUnsupported;
  if (entry == nullptr) return kernel_error::kInvalidArgument;
  while (handle.position < handle.listing.size()) {
    const std::string& name = handle.listing[handle.position++];
    struct stat info;
    // One removed since the folder was opened is no longer listed.
    if (fstatat(handle.hostFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    std::memset(&entry->stat, 0, sizeof entry->stat);
    entry->stat.mode = (S_ISDIR(info.st_mode) ? kIoModeFolder : kIoModeFile) | kIoAccessMode;
    entry->stat.size = S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size);
    std::memset(entry->name, 0, sizeof entry->name);
    std::strncpy(entry->name, name.c_str(), sizeof entry->name - 1);
    return 1;
  }
  return 0;
}

int32_t FileSystem::Dclose(int32_t fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (fd < 0 || static_cast<size_t>(fd) >= handles_.size()) return kernel_error::kBadHandle;
  Handle& handle = handles_[static_cast<size_t>(fd)];
  if (!handle.open || !handle.folder) return kernel_error::kBadHandle;
  if (handle.hostFd >= 0) close(handle.hostFd);
  handle = Handle{};
  return 0;
}

int32_t FileSystem::Devctl(const char* device, uint32_t command, const void* input,
                           int32_t inputLength, const void* output, int32_t outputLength) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool noBuffers =
      input == nullptr && inputLength == 0 && output == nullptr && outputLength == 0;
  if (device == nullptr || std::strcmp(device, kFatMsDevice) != 0 || command != kFatMsClearCache ||
      !noBuffers) {
    return kernel_error::kUnsupported;
  }
  ++cacheClears_;
  return 0;
}

}  // namespace sim
