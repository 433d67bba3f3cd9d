// Device path parsing and confinement. Names are lexically normalised first,
// so ".." can only climb within the path as written; links are then resolved
// one by one, because a link may point anywhere on the host.
#include "sim/storage/device_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/errors.h"
#include "sim/storage/fat_names.h"

namespace sim {
namespace fs = std::filesystem;

int32_t ParseDevicePath(const char* path, DevicePath& out) {
  if (path == nullptr) return kernel_error::kInvalidArgument;
  const char* colon = std::strchr(path, ':');
  if (colon == nullptr || colon == path) return kernel_error::kNoDevice;
  out.device.assign(path, colon);
  out.names.clear();
  const char* p = colon + 1;
  while (*p != '\0') {
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    std::string name(p, end);
    if (!IsFatName(name)) return kernel_error::kInvalidArgument;
    if (name == "..") {
      if (out.names.empty()) return kernel_error::kAccessDenied;
      out.names.pop_back();
    } else if (!name.empty() && name != ".") {
      out.names.push_back(std::move(name));
    }
    p = *end == '/' ? end + 1 : end;
  }
  return 0;
}

namespace {

bool IsBeneath(const fs::path& root, const fs::path& candidate) {
  auto r = root.begin();
  auto c = candidate.begin();
  for (; r != root.end(); ++r, ++c) {
    if (c == candidate.end() || *r != *c) return false;
  }
  return true;
}

// FAT holds files and folders only; a pipe or a device would not even open
// like one.
bool IsFatEntry(const fs::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return true;  // nothing there yet
  return S_ISDIR(info.st_mode) || S_ISREG(info.st_mode);
}

}  // namespace

int32_t ResolveBeneath(const fs::path& root, const std::vector<std::string>& names, bool followLast,
                       fs::path& out) {
  fs::path current = root;
  for (size_t i = 0; i < names.size(); ++i) {
    fs::path next = current / StoredFatName(current, names[i]);
    const bool last = i + 1 == names.size();
    struct stat info;
    if ((last && !followLast) || lstat(next.c_str(), &info) != 0) {
      // What follows does not exist yet, or is the last name kept as a name
      // (remove, rename, mkdir act on a link itself): nothing here leads out.
      for (size_t j = i + 1; j < names.size(); ++j) next /= names[j];
      out = next;
      return 0;
    }
    if (S_ISLNK(info.st_mode)) {
      std::error_code error;
      fs::path target = fs::canonical(next, error);
      // A dangling link could be created through to anywhere.
      if (error || !IsBeneath(root, target)) return kernel_error::kAccessDenied;
      next = target;
    }
    if (!IsFatEntry(next)) return kernel_error::kAccessDenied;
    current = next;
  }
  out = current;
  return 0;
}

bool LinkOnTheWay(const fs::path& root, const std::vector<std::string>& names) {
  fs::path current = root;
  for (size_t i = 0; i < names.size(); ++i) {
    current /= StoredFatName(current, names[i]);
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) return false;  // what follows is not there yet
    if (S_ISLNK(info.st_mode)) return true;
    if (S_ISREG(info.st_mode) && info.st_nlink > 1) return true;
  }
  return false;
}

}  // namespace sim
