// Device paths ("ms0:/PSP/x.png") taken apart and resolved onto a host folder
// without ever leaving it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct DevicePath {
  std::string device;              // "ms0", without the colon
  std::vector<std::string> names;  // below the device root; no ".", "..", or empty names
};

// 0, or kNoDevice without a "device:" prefix, kAccessDenied for a ".." above
// the root, kInvalidArgument for a null path or a name FAT cannot hold.
int32_t ParseDevicePath(const char* path, DevicePath& out);

// Maps names onto root (canonical), each matched ignoring letter case, with
// every symbolic link on the way resolved and checked to stay beneath root;
// the last name stays unresolved unless followLast. Gives 0, or kAccessDenied
// for a link leading out and for what is neither file nor folder.
int32_t ResolveBeneath(const std::filesystem::path& root, const std::vector<std::string>& names,
                       bool followLast, std::filesystem::path& out);

// Whether the names below root pass a symbolic link or end on a file of more
// than one name, each matched ignoring letter case: FAT has neither, so no
// write may go through one.
bool LinkOnTheWay(const std::filesystem::path& root, const std::vector<std::string>& names);

}  // namespace sim
