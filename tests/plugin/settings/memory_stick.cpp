// The settings tests' Memory Stick.
#include "memory_stick.h"

namespace settings_test {
namespace {

// Host cuts off exactly this prefix, so a path handed to the methods below has to begin with it.
constexpr const char* kDevice = "ms0:/";

sim::Scenario OnFolder(const std::filesystem::path& root, std::optional<uint64_t> freeBytes,
                       const sim::Faults& faults) {
  sim::Scenario scenario;
  scenario.ms0.root = root;
  scenario.ms0.freeBytes = freeBytes;
  scenario.faults = faults;
  return scenario;
}

}  // namespace

// The header declares dir_ before machine_, so the folder already has its path when the scenario
// is built from it.
MemoryStick::MemoryStick(std::optional<uint64_t> freeBytes, const sim::Faults& faults)
    : machine_(OnFolder(dir_.path(), freeBytes, faults)) {}

// "ms0:/PSP" becomes "PSP" below the host folder. The prefix is cut by length and not compared,
// and a path shorter than five characters makes substr throw.
std::filesystem::path MemoryStick::Host(const std::string& devicePath) const {
  return dir_.path() / devicePath.substr(std::string(kDevice).size());
}

void MemoryStick::Put(const std::string& devicePath, const std::string& bytes) const {
  test_support::WriteHostFile(Host(devicePath), bytes);
}

std::string MemoryStick::Get(const std::string& devicePath) const {
  return test_support::ReadHostFile(Host(devicePath));
}

bool MemoryStick::Exists(const std::string& devicePath) const {
  return std::filesystem::exists(Host(devicePath));
}

}  // namespace settings_test
