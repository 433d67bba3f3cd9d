// The simulated file services: each device is a host folder, every path stays
// beneath it, and a device may have a free-bytes limit. The folders follow
// FAT's rules (fat_names.h, device_path.h); a disc is never written.
//
// Device names are matched exactly ("ms0", not "MS0"). Handles are small
// non-negative ints, the lowest free one first, shared by files and folders.
#include "sim/storage/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <system_error>

#include "platform/errors.h"
#include "platform/io.h"
#include "platform/system.h"
#include "sim/storage/device_path.h"
#include "sim/storage/host_errors.h"

namespace sim {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDiscDevice = "disc0";
constexpr const char* kInternalDevice = "ef0";
// FAT keeps no permissions: what the host makes of its umask is all there is.
constexpr mode_t kHostFileMode = 0666;

// Size of a regular file, 0 for anything else or nothing.
uint64_t RegularSize(const fs::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<uint64_t>(info.st_size);
}

uint64_t FdSize(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

int HostOpenFlags(int32_t flags) {
  int host = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;  // nothing on a device waits to open
  switch (flags & kIoReadWrite) {
    case kIoReadOnly:
      host |= O_RDONLY;
      break;
    case kIoWriteOnly:
      host |= O_WRONLY;
      break;
    default:
      host |= O_RDWR;
      break;
  }
  if (flags & kIoAppend) host |= O_APPEND;
  if (flags & kIoCreate) host |= O_CREAT;
  if (flags & kIoExclusive) host |= O_EXCL;
  return host;  // truncation waits until the file is known to be one of the device's
}

// An open host file is the device's when it is a plain file under one name:
// FAT has no hard links, and another name may lie outside the device. Only
// then may it be cut short.
int32_t CheckOpened(int fd, int32_t flags, struct stat& info) {
  if (fstat(fd, &info) != 0) return KernelCodeOfErrno(errno);
  if (!S_ISREG(info.st_mode)) return kernel_error::kIsDirectory;
  if (info.st_nlink != 1) return kernel_error::kAccessDenied;
  if ((flags & kIoTruncate) && ftruncate(fd, 0) != 0) return KernelCodeOfErrno(errno);
  return 0;
}

std::shared_ptr<DiscImage> OpenDiscImage(const fs::path& file) {
  DiscImage::Format format;
  if (!DiscImage::FormatOfName(file, format))
    throw DiscImageError("disc image " + file.string() + ": not a .iso or .cso file");
  try {
    return std::make_shared<DiscImage>(HostImageBytes(file), format);
  } catch (const DiscImageError& e) {
    throw DiscImageError("disc image " + file.string() + ": " + e.what());
  }
}

bool Writes(int32_t flags) {
  return (flags & kIoWriteOnly) != 0 || (flags & (kIoCreate | kIoTruncate | kIoAppend)) != 0;
}

}  // namespace

FileSystem::FileSystem(const Scenario& scenario) {
  const std::pair<const char*, const Device*> devices[] = {
      {"ms0", &scenario.ms0}, {"ef0", &scenario.ef0}, {"disc0", &scenario.disc0}};
  for (const auto& [name, device] : devices) {
    devices_.push_back({name, *device, device->freeBytes, name == std::string(kDiscDevice), {}});
  }
  // Only the PSP go has internal storage.
  if (scenario.model != kModelPspGo) {
    for (DeviceState& d : devices_) {
      if (d.name == kInternalDevice) d.config.root.clear();
    }
  }
  const fs::path& image = scenario.disc0.image;
  if (!image.empty()) devices_.back().image = OpenDiscImage(image);
}

FileSystem::~FileSystem() {
  for (const Handle& handle : handles_) {
    if (handle.open && handle.hostFd >= 0) close(handle.hostFd);
  }
}

void FileSystem::SetClock(std::function<uint64_t()> nowUs) {
  std::lock_guard<std::mutex> lock(mutex_);
  nowUs_ = std::move(nowUs);
}

int32_t FileSystem::Resolve(const char* path, bool followLast, Resolved& out, bool writing) const {
  DevicePath parsed;
  int32_t rc = ParseDevicePath(path, parsed);
  if (rc < 0) return rc;
  auto device = std::find_if(devices_.begin(), devices_.end(),
                             [&](const DeviceState& d) { return d.name == parsed.device; });
  if (device == devices_.end()) return kernel_error::kNoDevice;
  const uint64_t now = nowUs_ ? nowUs_() : 0;
  if (now < device->config.appearsAtUs) return kernel_error::kNoDevice;
  out.device = static_cast<size_t>(device - devices_.begin());
  if (device->image) {
    out.names = std::move(parsed.names);
    return 0;
  }
  if (device->config.root.empty()) return kernel_error::kNoDevice;
  std::error_code error;
  fs::path root = fs::canonical(device->config.root, error);
  if (error || !fs::is_directory(root, error)) return kernel_error::kNoDevice;
  if (writing && !device->readOnly && sim::LinkOnTheWay(root, parsed.names))
    return kernel_error::kAccessDenied;
  return ResolveBeneath(root, parsed.names, followLast, out.host);
}

bool FileSystem::LinkOnTheWay(const std::string& devicePath) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved resolved;
  return Resolve(devicePath.c_str(), false, resolved, true) == kernel_error::kAccessDenied &&
         Resolve(devicePath.c_str(), false, resolved) == 0;
}

std::optional<fs::path> FileSystem::HostPath(const std::string& devicePath) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Resolved resolved;
  if (Resolve(devicePath.c_str(), true, resolved) < 0 || ImageOf(resolved.device))
    return std::nullopt;
  // Below the folder as the scenario named it, so callers can compare with
  // their own paths; the names as stored.
  const fs::path& named = devices_[resolved.device].config.root;
  std::error_code error;
  const fs::path relative = resolved.host.lexically_relative(fs::canonical(named, error));
  return relative.empty() || relative == "." ? named : named / relative;
}

std::optional<uint64_t> FileSystem::FreeBytes(const std::string& device) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = device;
  if (!name.empty() && name.back() == ':') name.pop_back();
  for (const DeviceState& d : devices_) {
    if (d.name == name) return d.freeLeft;
  }
  return std::nullopt;
}

int FileSystem::OpenHandles() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

uint32_t FileSystem::CacheClears() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cacheClears_;
}

int32_t FileSystem::AddHandle(const Handle& handle) {
  auto free =
      std::find_if(handles_.begin(), handles_.end(), [](const Handle& h) { return !h.open; });
  if (free == handles_.end()) free = handles_.insert(handles_.end(), Handle{});
  *free = handle;
  free->open = true;
  return static_cast<int32_t>(free - handles_.begin());
}

FileSystem::Handle* FileSystem::FindFile(int32_t fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= handles_.size()) return nullptr;
  Handle& handle = handles_[static_cast<size_t>(fd)];
  return handle.open && !handle.folder ? &handle : nullptr;
}

const FileSystem::Handle* FileSystem::FindFile(int32_t fd) const {
  return const_cast<FileSystem*>(this)->FindFile(fd);
}

void FileSystem::GiveBack(size_t device, uint64_t bytes) {
  std::optional<uint64_t>& left = devices_[device].freeLeft;
  if (left) *left += bytes;
}

uint64_t FileSystem::TransferUs(size_t device, uint64_t bytes) const {
  const uint64_t speed = devices_[device].config.bytesPerSecond;
  if (speed == 0 || bytes == 0) return 0;
  return (bytes * kMicrosPerSecond + speed - 1) / speed;
}

int32_t FileSystem::Open(const char* path, int32_t flags, int32_t mode) {
  std::lock_guard<std::mutex> lock(mutex_);
  if ((flags & kIoReadWrite) == 0) return kernel_error::kInvalidArgument;
  Resolved resolved;
  int32_t rc = Resolve(path, true, resolved, Writes(flags));
  if (rc < 0) return rc;
  if (devices_[resolved.device].readOnly && Writes(flags)) return kernel_error::kReadOnly;
  if (ImageOf(resolved.device)) return OpenOnImage(resolved, false);
  (void)mode;  // FAT has no permissions to set
  const uint64_t before = RegularSize(resolved.host);
  int fd = open(resolved.host.c_str(), HostOpenFlags(flags), kHostFileMode);
  if (fd < 0) return KernelCodeOfErrno(errno);
  struct stat info;
  rc = CheckOpened(fd, flags, info);
  if (rc < 0) {
    close(fd);
    return rc;
  }
  if (flags & kIoTruncate) info.st_size = 0;
  GiveBack(resolved.device, before - std::min(before, static_cast<uint64_t>(info.st_size)));
  Handle handle;
  handle.append = (flags & kIoAppend) != 0;
  handle.hostFd = fd;
  handle.device = resolved.device;
  return AddHandle(handle);
}

int32_t FileSystem::Close(int32_t fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* handle = FindFile(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  if (handle->hostFd >= 0) close(handle->hostFd);
  *handle = Handle{};
  return 0;
}

FileSystem::Transfer FileSystem::Read(int32_t fd, void* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* handle = FindFile(fd);
  if (handle == nullptr) return {kernel_error::kBadHandle, 0};
  if (data == nullptr && length > 0) return {kernel_error::kInvalidArgument, 0};
  if (handle->hostFd < 0) return ReadImage(*handle, data, length);
  const size_t wanted = std::min<size_t>(length, INT32_MAX);
  size_t done = 0;
  while (done < wanted) {
    ssize_t n = read(handle->hostFd, static_cast<char*>(data) + done, wanted - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0) return {KernelCodeOfErrno(errno), 0};
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return {static_cast<int32_t>(done), TransferUs(handle->device, done)};
}

FileSystem::Transfer FileSystem::Write(int32_t fd, const void* data, uint32_t length) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* handle = FindFile(fd);
  if (handle == nullptr) return {kernel_error::kBadHandle, 0};
  if (data == nullptr && length > 0) return {kernel_error::kInvalidArgument, 0};
  if (handle->hostFd < 0) return {kernel_error::kBadHandle, 0};  // opened for reading only
  size_t allowed = std::min<size_t>(length, INT32_MAX);
  std::optional<uint64_t>& left = devices_[handle->device].freeLeft;
  const uint64_t sizeBefore = FdSize(handle->hostFd);
  if (left && allowed > 0) {
    off_t at = handle->append ? static_cast<off_t>(sizeBefore) : lseek(handle->hostFd, 0, SEEK_CUR);
    // The file may grow to its size plus what is left; a hole past the end counts too.
    const uint64_t limit = sizeBefore + *left;
    const uint64_t from = at < 0 ? 0 : static_cast<uint64_t>(at);
    allowed = from >= limit ? 0 : std::min<uint64_t>(allowed, limit - from);
    if (allowed == 0) return {kernel_error::kNoSpace, 0};
  }
  size_t done = 0;
  while (done < allowed) {
    ssize_t n = write(handle->hostFd, static_cast<const char*>(data) + done, allowed - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && done == 0) return {KernelCodeOfErrno(errno), 0};
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  if (left) {
    const uint64_t sizeAfter = FdSize(handle->hostFd);
    if (sizeAfter > sizeBefore) *left -= std::min(*left, sizeAfter - sizeBefore);
  }
  return {static_cast<int32_t>(done), TransferUs(handle->device, done)};
}

int64_t FileSystem::Seek(int32_t fd, int64_t offset, int32_t whence) {
  std::lock_guard<std::mutex> lock(mutex_);
  Handle* handle = FindFile(fd);
  if (handle == nullptr) return kernel_error::kBadHandle;
  if (handle->hostFd < 0) return SeekImage(*handle, offset, whence);
  int hostWhence;
  switch (whence) {
    case kIoSeekSet:
      hostWhence = SEEK_SET;
      break;
    case kIoSeekCurrent:
      hostWhence = SEEK_CUR;
      break;
    case kIoSeekEnd:
      hostWhence = SEEK_END;
      break;
    default:
      return kernel_error::kInvalidArgument;
  }
  off_t at = lseek(handle->hostFd, static_cast<off_t>(offset), hostWhence);
  return at < 0 ? KernelCodeOfErrno(errno) : static_cast<int64_t>(at);
}

std::optional<uint64_t> FileSystem::Size(int32_t fd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const Handle* handle = FindFile(fd);
  if (handle == nullptr) return std::nullopt;
  return handle->hostFd < 0 ? handle->entry.size : FdSize(handle->hostFd);
}

}  // namespace sim
