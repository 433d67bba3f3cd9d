// Finding a shot's leftover temporary files by the name template, and
// removing them from the shot's folder.
#include "storage/shot_leftovers.h"

#include <cstring>

#include "base/bounded_text.h"
#include "base/folder_files.h"
#include "platform/io.h"
#include "settings/plugin_settings.h"
#include "storage/shot_names.h"
#include "storage/shot_path.h"

namespace {

// One placeholder of the name template and the width of the number that replaces it. The widths
// have to agree with the formats in shot_path.cpp, where "%04d" gives 4 and "%02d" gives 2.
struct Field {
  const char* placeholder;
  uint32_t digits;  // as the template's number formats give them
};

constexpr Field kFields[] = {{"%year", 4}, {"%month", 2},   {"%day", 2},
                             {"%hour", 2}, {"%minutes", 2}, {"%seconds", 2}};

// As the FAT matches names: A to Z stand for a to z.
char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool Digits(const char* text, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// Whether the first length characters of name are what the template gives.
bool MatchesTemplate(const char* name, uint32_t length, const char* nameTemplate) {
  const char* end = name + length;
  // Walks name and template together: "%year-%month.png" takes "2026-12.PNG" as four digits, "-",
  // two digits, then ".PNG" with case folded.
  while (*nameTemplate != '\0') {
    const Field* field = nullptr;
    // No placeholder is the beginning of another, so at most one fits here; an unknown "%" word is
    // compared as plain text.
    for (const Field& f : kFields)
      if (std::strncmp(nameTemplate, f.placeholder, std::strlen(f.placeholder)) == 0) field = &f;
    if (field != nullptr) {
      // The length is checked first, so that Digits stays within the given part of the name.
      if (end - name < static_cast<long>(field->digits) || !Digits(name, field->digits))
        return false;
      name += field->digits;
      nameTemplate += std::strlen(field->placeholder);
    } else {
      if (name == end || FoldCase(*name) != FoldCase(*nameTemplate)) return false;
      ++name;
      ++nameTemplate;
    }
  }
  return name == end;
}

}  // namespace

int32_t IsLeftoverShotName(const char* name, const char* nameTemplate) {
  const uint32_t suffix = static_cast<uint32_t>(std::strlen(kShotTemporarySuffix));
  const uint32_t length = static_cast<uint32_t>(std::strlen(name));
  // A name that is nothing but the suffix has no shot name before it.
  if (length <= suffix) return 0;
  const uint32_t base = length - suffix;
  for (uint32_t i = 0; i < suffix; ++i)
    if (FoldCase(name[base + i]) != FoldCase(kShotTemporarySuffix[i])) return 0;
  // The whole name is tried first, because the template itself may end in "-" and digits. Only
  // then is a free-name number taken off: "shot-2.png" becomes "shot.png".
  if (MatchesTemplate(name, base, nameTemplate)) return 1;
  char plain[kShotFilePathSize];
  if (base >= sizeof plain) return 0;
  std::memcpy(plain, name, base);
  plain[base] = '\0';
  return WithoutFreeNameSuffix(plain) &&
         MatchesTemplate(plain, static_cast<uint32_t>(std::strlen(plain)), nameTemplate);
}

void RemoveLeftoverShots(const char* folder) {
  int32_t listing = sceIoDopen(folder);
  if (listing < 0) return;
  IoDirent entry;
  std::memset(&entry, 0, sizeof entry);
  while (sceIoDread(listing, &entry) > 0) {
    if ((entry.stat.mode & kIoModeFile) != 0 &&
        IsLeftoverShotName(entry.name, Settings.ScreenshotName)) {
      char path[kShotFilePathSize] = "";
      if (TextAppend(path, sizeof path, folder) == 1 && TextAppend(path, sizeof path, "/") == 1 &&
          TextAppend(path, sizeof path, entry.name) == 1)
        sceIoRemove(path);
    }
    // Cleared so that nothing of the last entry carries over into the next read.
    std::memset(&entry, 0, sizeof entry);
  }
  sceIoDclose(listing);
}
