// A simulated handheld that stands still for a whole fuzz run: its storage is
// a fresh host folder, and the target calls the kernel services from its own
// thread, which the services serve at once while no simulated thread runs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "sim/machine/machine.h"

namespace fuzz_support {

class StillMachine {
 public:
  // prepare lays out the folder and fills in the scenario before the boot.
  StillMachine(const std::string& name,
               const std::function<void(const std::filesystem::path&, sim::Scenario&)>& prepare) {
    std::string pattern = "/tmp/vistrel-fuzz-" + name + "-XXXXXX";
    root_ = mkdtemp(pattern.data());
    sim::Scenario scenario;
    prepare(root_, scenario);
    machine_ = std::make_unique<sim::Machine>(scenario);
  }
  ~StillMachine() {
    machine_.reset();
    std::filesystem::remove_all(root_);
  }
  StillMachine(const StillMachine&) = delete;
  StillMachine& operator=(const StillMachine&) = delete;

  std::filesystem::path Host(const std::string& name) const { return root_ / name; }

 private:
  std::filesystem::path root_;
  std::unique_ptr<sim::Machine> machine_;
};

// Writes the bytes as a host file, making its folder.
inline void WriteHostBytes(const std::filesystem::path& path, const void* data, size_t size) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzz_support
