// The file services' state: devices on host folders, open handles, limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/machine.h"

namespace sim {

class FileSystem {
 public:
  explicit FileSystem(const Scenario& scenario);
  ~FileSystem();
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  // seam: the host path of a device path that stays inside its device.
  std::optional<std::filesystem::path> HostPath(const std::string& devicePath) const;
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
  };
  struct Handle {
    bool open = false;
    bool folder = false;
    bool append = false;
    int hostFd = -1;
    size_t device = 0;
  };
  struct Resolved {
    size_t device = 0;
    std::filesystem::path host;
  };

  int32_t Resolve(const char* path, bool followLast, Resolved& out) const;
  int32_t AddHandle(const Handle& handle);
  Handle* FindFile(int32_t fd);
  const Handle* FindFile(int32_t fd) const;
  void GiveBack(size_t device, uint64_t bytes);
  uint64_t TransferUs(size_t device, uint64_t bytes) const;

  mutable std::mutex mutex_;
  std::vector<DeviceState> devices_;
  std::vector<Handle> handles_;
  uint32_t cacheClears_ = 0;
};

}  // namespace sim
