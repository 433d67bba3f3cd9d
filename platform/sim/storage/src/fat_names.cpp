// FAT keeps the case a name was created with and ignores it when matching;
// the host does neither, so every name is looked up in its folder.
#include "sim/storage/fat_names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>

namespace sim {
namespace {

constexpr const char* kNotInFatNames = "\\:*?\"<>|";
constexpr unsigned char kFirstPrintable = 0x20;

unsigned char FoldCase(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const char* a, const std::string& b) {
  size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i) {
    if (FoldCase(static_cast<unsigned char>(a[i])) != FoldCase(static_cast<unsigned char>(b[i])))
      return false;
  }
  return a[i] == '\0' && i == b.size();
}

}  // namespace

bool IsFatName(const std::string& name) {
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < kFirstPrintable || std::strchr(kNotInFatNames, c))
      return false;
  }
  return true;
}

std::string StoredFatName(const std::filesystem::path& folder, const std::string& name) {
  struct stat info;
  if (lstat((folder / name).c_str(), &info) == 0) return name;
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) return name;
  std::string found;
  while (const dirent* entry = readdir(listing)) {
    if (SameIgnoringCase(entry->d_name, name) && (found.empty() || found > entry->d_name))
      found = entry->d_name;
  }
  closedir(listing);
  return found.empty() ? name : found;
}

}  // namespace sim
