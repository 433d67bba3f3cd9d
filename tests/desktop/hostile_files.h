// Hostile files for the desk tools' tests: sparse files that claim gigabytes,
// and a snapshot of a tree that tells whether a command changed anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace desktop_test {

constexpr uint64_t kThreeGigabytes = uint64_t{3} << 30;

// No single allocation of the command may take more: a stick is read within
// bounds whatever its files claim.
constexpr const char* kAllocationCap = "ASAN_OPTIONS=max_allocation_size_mb=16:detect_leaks=0 ";

// A picture the build puts beside vistrel-sim.
std::string Shipped(const std::string& name);

// A file of size bytes that holds none on the disk.
void MakeSparse(const std::filesystem::path& file, uint64_t size);

// Every name below dir with its kind and, for a file, its size, time and (a
// small one) a digest of its bytes; a folder by its kind alone, since a file
// written beside it changes its time. Nothing but regular files is opened.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& dir);

}  // namespace desktop_test
