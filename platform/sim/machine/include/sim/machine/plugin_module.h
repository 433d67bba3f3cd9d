// The plugin loader's side of a module file: read from its device path on the
// simulated stick and loaded as a fresh copy, with globals of its own, for
// one boot.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/module.h"

namespace sim {

class FileSystem;

// The bytes of the module file at devicePath; throws ModuleLoadError naming
// it when it is missing or cannot be read.
std::vector<uint8_t> ReadModuleBytes(const FileSystem& files, const std::string& devicePath);

// Why the host's loader refuses bytes as a module file, or nothing: loaded
// from a private copy and unloaded again.
std::optional<std::string> HostModuleProblem(const std::vector<char>& bytes);

class PluginModule {
 public:
  // Loads the module file at devicePath; throws ModuleLoadError naming it
  // when it is missing or not a module.
  PluginModule(const FileSystem& files, const std::string& devicePath);
  // Loads a host build of the module from the host's file system, where the
  // build put it; throws ModuleLoadError naming it.
  explicit PluginModule(const std::filesystem::path& hostFile);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  ModuleEntry Entry() const { return entry_; }
  void* Symbol(const std::string& name) const;

 private:
  void* handle_ = nullptr;
  ModuleEntry entry_ = nullptr;
};

}  // namespace sim
