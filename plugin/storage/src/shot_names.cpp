// The free-name suffix of a shot: where it goes in a name, and the first
// number that gives a name no file holds.
#include "storage/shot_names.h"

#include <cstdio>
#include <cstring>

#include "base/folder_files.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "storage/shot_path.h"

namespace {

constexpr char kSuffixMark = '-';
constexpr uint32_t kNumberTextSize = 8;

// Where the extension starts in the path's last name, or its end.
char* ExtensionOf(char* path) {
  char* name = std::strrchr(path, '/');
  name = name != nullptr ? name + 1 : path;
  char* dot = std::strrchr(name, '.');
  return dot != nullptr && dot != name ? dot : path + std::strlen(path);
}

// A file or a folder holds the name. Any other refusal (a name the FAT
// cannot hold, no device) is the capture's own open's to meet and report.
bool NameTaken(const char* path) {
  int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
  if (fd >= 0) sceIoClose(fd);
  return fd >= 0 || fd == kernel_error::kIsDirectory;
}

bool Fits(const char* path) {
  return std::strlen(path) + std::strlen(kShotTemporarySuffix) < kShotFilePathSize;
}

// built with "-number" before its extension, into path; false when it does not fit.
bool NumberedName(const char* built, uint32_t number, char* path) {
  char copy[kShotFilePathSize];
  std::memcpy(copy, built, kShotFilePathSize);
  char* extension = ExtensionOf(copy);
  char text[kNumberTextSize];
  std::snprintf(text, sizeof text, "%c%u", kSuffixMark, static_cast<unsigned>(number));
  const size_t head = static_cast<size_t>(extension - copy);
  const size_t total = head + std::strlen(text) + std::strlen(extension);
  if (total >= kShotFilePathSize) return false;
  std::memcpy(path, copy, head);
  std::memcpy(path + head, text, std::strlen(text));
  std::memcpy(path + head + std::strlen(text), extension, std::strlen(extension) + 1);
  return Fits(path);
}

}  // namespace

int32_t ChooseFreeShotPath(char* path) {
  if (!Fits(path)) return 0;
  if (!NameTaken(path)) return 1;
  char built[kShotFilePathSize];
  std::memcpy(built, path, kShotFilePathSize);
  for (uint32_t number = kFirstFreeNameNumber; number <= kLastFreeNameNumber; ++number) {
    if (!NumberedName(built, number, path)) break;
    if (!NameTaken(path)) return 1;
  }
  std::memcpy(path, built, kShotFilePathSize);
  return 0;
}

int32_t WithoutFreeNameSuffix(char* name) {
  char* extension = ExtensionOf(name);
  char* digits = extension;
  while (digits > name && digits[-1] >= '0' && digits[-1] <= '9') --digits;
  if (digits == extension || *digits == '0' || digits - 1 <= name || digits[-1] != kSuffixMark)
    return 0;
  std::memmove(digits - 1, extension, std::strlen(extension) + 1);
  return 1;
}
