// Loading a module file: its bytes are copied from the stick to a private
// host file, so that every boot opens a new copy (the host's loader would
// hand back the same copy for the same file), and loaded from there.
#include "sim/machine/plugin_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "sim/storage/files.h"

namespace sim {
namespace {

constexpr const char* kEntrySymbol = "module_start";
constexpr const char* kInfoSymbol = "module_info";

[[noreturn]] void Refuse(const std::string& devicePath, const std::string& why) {
  throw ModuleLoadError("cannot load module " + devicePath + ": " + why);
}

std::vector<char> ReadHostFile(const std::filesystem::path& host, const std::string& name) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(host, error)) Refuse(name, "no such file");
  std::ifstream in(host, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) Refuse(name, "cannot be read");
  return bytes;
}

std::vector<char> ReadModuleFile(const FileSystem& files, const std::string& devicePath) {
  std::optional<std::filesystem::path> host = files.HostPath(devicePath);
  if (!host) Refuse(devicePath, "no such file");
  return ReadHostFile(*host, devicePath);
}

// A private copy that nothing else opens; empty when the host has no room.
std::string WritePrivateCopy(const std::vector<char>& bytes) {
  std::string path = (std::filesystem::temp_directory_path() / "vistrel-module-XXXXXX").string();
  int fd = mkstemp(path.data());
  if (fd < 0) return "";
  bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  close(fd);
  if (!written) {
    unlink(path.c_str());
    return "";
  }
  return path;
}

// The host loader's message without the private copy's name.
std::string LoaderMessage(const std::string& copy) {
  const char* error = dlerror();
  std::string message = error ? error : "not a module file";
  size_t at = message.find(copy + ": ");
  if (at != std::string::npos) message.erase(at, copy.size() + 2);
  return "not a module file (" + message + ")";
}

struct Loaded {
  void* handle = nullptr;  // null: refused, for the reason in failure
  ModuleEntry entry = nullptr;
  std::string failure;
};

// Loads the bytes from a private copy, removed as soon as it is loaded.
Loaded LoadBytes(const std::vector<char>& bytes) {
  Loaded loaded;
  const std::string copy = WritePrivateCopy(bytes);
  if (copy.empty()) {
    loaded.failure = "no room for a copy on the host";
    return loaded;
  }
  loaded.handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!loaded.handle) loaded.failure = LoaderMessage(copy);
  unlink(copy.c_str());
  if (!loaded.handle) return loaded;
  loaded.entry = reinterpret_cast<ModuleEntry>(dlsym(loaded.handle, kEntrySymbol));
  if (!loaded.entry || !dlsym(loaded.handle, kInfoSymbol)) {
    dlclose(loaded.handle);
    loaded = Loaded{};
    loaded.failure = "not a module file (no module_start or module_info)";
  }
  return loaded;
}

}  // namespace

std::vector<uint8_t> ReadModuleBytes(const FileSystem& files, const std::string& devicePath) {
  std::vector<char> bytes = ReadModuleFile(files, devicePath);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

PluginModule::PluginModule(const FileSystem& files, const std::string& devicePath) {
  const Loaded loaded = LoadBytes(ReadModuleFile(files, devicePath));
  if (!loaded.handle) Refuse(devicePath, loaded.failure);
  handle_ = loaded.handle;
  entry_ = loaded.entry;
}

std::optional<std::string> HostModuleProblem(const std::vector<char>& bytes) {
  const Loaded loaded = LoadBytes(bytes);
  if (!loaded.handle) return loaded.failure;
  dlclose(loaded.handle);
  return std::nullopt;
}

PluginModule::PluginModule(const std::filesystem::path& hostFile) {
  const Loaded loaded = LoadBytes(ReadHostFile(hostFile, hostFile.string()));
  if (!loaded.handle) Refuse(hostFile.string(), loaded.failure);
  handle_ = loaded.handle;
  entry_ = loaded.entry;
}

PluginModule::~PluginModule() {
  dlclose(handle_);
}

void* PluginModule::Symbol(const std::string& name) const {
  return dlsym(handle_, name.c_str());
}

}  // namespace sim
