// The file services' state: devices on host folders, open handles, limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/io.h"
#include "sim/discs/disc_image.h"
#include "sim/scenario/scenario.h"

namespace sim {

class FileSystem {
 public:
  // Opens the disc image, if any; throws DiscImageError naming its fault.
  explicit FileSystem(const Scenario& scenario);
  ~FileSystem();
  // The virtual clock, for devices that appear later; without one it stays at 0.
  void SetClock(std::function<uint64_t()> nowUs);
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // seam: the host path of a device path that stays inside its device.
  std::optional<std::filesystem::path> HostPath(const std::string& devicePath) const;
  // Whether a write at a device path would go through a link (device_path.h).
  bool LinkOnTheWay(const std::string& devicePath) const;
  // seam: free bytes left on a device ("ms0"), if it has a limit.
  std::optional<uint64_t> FreeBytes(const std::string& device) const;
  // seam: files and folders open now; the run ends only when none is.
  int OpenHandles() const;
  // seam: accepted clear-cache commands on "fatms0:".
  uint32_t CacheClears() const;

  // A read or write: the kernel's result and the virtual time it takes, which
  // the caller waits out after the host I/O is done.
  struct Transfer {
    int32_t result = 0;
    uint64_t durationUs = 0;
  };

  // The services, with the kernel's results.
  int32_t Open(const char* path, int32_t flags, int32_t mode);
  int32_t Close(int32_t fd);
  Transfer Read(int32_t fd, void* data, uint32_t length);
  Transfer Write(int32_t fd, const void* data, uint32_t length);
  int64_t Seek(int32_t fd, int64_t offset, int32_t whence);
  int32_t Mkdir(const char* path, int32_t mode);
  int32_t Remove(const char* path);
  int32_t Rename(const char* oldPath, const char* newPath);
  int32_t Dopen(const char* path);
  // 1 with the next entry, 0 after the last; a disc image's folders are not listed.
  int32_t Dread(int32_t fd, IoDirent* entry);
  int32_t Dclose(int32_t fd);
  int32_t Devctl(const char* device, uint32_t command, const void* input, int32_t inputLength,
                 const void* output, int32_t outputLength);

  // The size of an open file now, if fd is one.
  std::optional<uint64_t> Size(int32_t fd) const;

 private:
  struct DeviceState {
    std::string name;
    Device config;
    std::optional<uint64_t> freeLeft;
    bool readOnly = false;
    std::shared_ptr<DiscImage> image;  // set: the device is this image, not a folder
  };
  struct Handle {
    bool open = false;
    bool folder = false;
    bool append = false;
    int hostFd = -1;  // -1 on an image
    size_t device = 0;
    DiscEntry entry;  // on an image: the file or folder, and the position in it
    uint64_t position = 0;
    std::vector<std::string> listing;  // a folder's names as it was opened, in byte order
  };
  struct Resolved {
    size_t device = 0;
    std::filesystem::path host;      // on a folder
    std::vector<std::string> names;  // on an image
  };

  // writing: a link on the way is refused (kAccessDenied), as FAT has none.
  int32_t Resolve(const char* path, bool followLast, Resolved& out, bool writing = false) const;
  DiscImage* ImageOf(size_t device) const { return devices_[device].image.get(); }
  int32_t OpenOnImage(const Resolved& resolved, bool folder);
  Transfer ReadImage(Handle& handle, void* data, uint32_t length);
  int64_t SeekImage(Handle& handle, int64_t offset, int32_t whence);
  int32_t AddHandle(const Handle& handle);
  Handle* FindFile(int32_t fd);
  const Handle* FindFile(int32_t fd) const;
  void GiveBack(size_t device, uint64_t bytes);
  uint64_t TransferUs(size_t device, uint64_t bytes) const;

  mutable std::mutex mutex_;
  std::vector<DeviceState> devices_;
  std::vector<Handle> handles_;
  uint32_t cacheClears_ = 0;
  std::function<uint64_t()> nowUs_;
};

}  // namespace sim
