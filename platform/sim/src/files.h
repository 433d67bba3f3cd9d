// The file services' state: devices on host folders, open handles, limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/machine.h"

namespace sim {

class FileSystem {
 public:
  explicit FileSystem(const Scenario& scenario);
  ~FileSystem();

  // seam: the host path of a device path that stays inside its device.
  std::optional<std::filesystem::path> HostPath(const std::string& devicePath) const;
  // seam: free bytes left on a device ("ms0"), if it has a limit.
  std::optional<uint64_t> FreeBytes(const std::string& device) const;
  // seam: files and folders open now; the run ends only when none is.
  int OpenHandles() const;
  // seam: accepted clear-cache commands on "fatms0:".
  uint32_t CacheClears() const;
};

}  // namespace sim
