// Placeholder until the file services land.
#include "files.h"

namespace sim {

FileSystem::FileSystem(const Scenario&) {}
FileSystem::~FileSystem() = default;
std::optional<std::filesystem::path> FileSystem::HostPath(const std::string&) const { return {}; }
// Empty means the device has no limit, not that it is full.
std::optional<uint64_t> FileSystem::FreeBytes(const std::string&) const { return {}; }
// Zero never holds up the run's end, which needs no handle open.
int FileSystem::OpenHandles() const { return 0; }
uint32_t FileSystem::CacheClears() const { return 0; }

}  // namespace sim
