// A simulated handheld whose Memory Stick is a fresh host folder. The machine
// is never run: the tests call the file services from their own thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace settings_test {

class MemoryStick {
 public:
  explicit MemoryStick(std::optional<uint64_t> freeBytes = std::nullopt,
                       const sim::Faults& faults = {});

  // The host path of a device path on "ms0:/".
  std::filesystem::path Host(const std::string& devicePath) const;
  void Put(const std::string& devicePath, const std::string& bytes) const;
  std::string Get(const std::string& devicePath) const;
  bool Exists(const std::string& devicePath) const;

  const test_support::TempDir& dir() const { return dir_; }

 private:
  test_support::TempDir dir_;
  sim::Machine machine_;
};

}  // namespace settings_test
