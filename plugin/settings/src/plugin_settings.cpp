// The one read of the settings file beside the module at start-up, and the
// bindings of the settings' rows to a record.
#include "settings/plugin_settings.h"

#include <cstring>

#include "base/folder_files.h"
#include "base/sibling_path.h"
#include "platform/ctrl.h"
#include "platform/io.h"
#include "settings/ini/ini.h"

SettingsRecord Settings;
const char kDefaultScreenshotName[] = "%year%month%day%hour%minutes%seconds.png";

namespace {

constexpr uint32_t kSettingsPathSize = 128;
constexpr const char* kSettingsLineEnd = "\r\n";
constexpr const char* kMemoryStickFolder = "ms0:/PSP";

// A name holding one of these would reach another folder or device.
constexpr const char* kNotInAName = "/\\:";

SettingsBindings SettingsTable;

// As the FAT matches names: A to Z stand for a to z.
char FoldCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNames(const char* a, const char* b) {
  for (; *a != '\0' && FoldCase(*a) == FoldCase(*b); ++a, ++b) {
  }
  return *a == '\0' && *b == '\0';
}

bool EndsWithName(const char* name, const char* end) {
  size_t length = std::strlen(name);
  size_t endLength = std::strlen(end);
  return length >= endLength && SameNames(name + length - endLength, end);
}

bool HoldsNoneOf(const char* name, const char* characters) {
  for (const char* c = name; *c != '\0'; ++c) {
    if (std::strchr(characters, *c) != nullptr) return false;
  }
  return true;
}

void BindRow(IniBinding* table, const SettingRow& row, void* target) {
  switch (row.type) {
    case IniBoolean:
      IniAddBoolean(table, row.key, static_cast<uint8_t*>(target),
                    static_cast<uint8_t>(row.defaultNumber));
      break;
    case IniButtonMask:
      IniAddButtonMask(table, row.key, static_cast<uint32_t*>(target), row.defaultNumber, nullptr);
      break;
    case IniDecimal:
      IniAddDecimal(table, row.key, target, row.defaultNumber);
      break;
    case IniHex:
      IniAddHex(table, row.key, target, row.defaultNumber);
      break;
    case IniQuotedString:
      IniAddString(table, row.key, static_cast<char*>(target), row.defaultText, row.size);
      break;
    case IniEnumeration:
      return;  // no setting has a list of names
  }
}

// "." and ".." name the folder and the one above it.
bool NamesAFolder(const char* name) {
  return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// An empty name is the folder itself; a shot of the folder's metadata name
// would replace the metadata; one whose name ends as a temporary name does
// would pass for an unfinished shot.
bool NamesAFileInItsFolder(const char* name) {
  return name[0] != '\0' && !NamesAFolder(name) && HoldsNoneOf(name, kNotInAName) &&
         !SameNames(name, kPscmDatName) && !EndsWithName(name, kShotTemporarySuffix);
}

void* MemberOf(const SettingRow& row, SettingsRecord* record) {
  return reinterpret_cast<char*>(record) + row.offset;
}

IniBinding* BindingOf(IniBinding* table, const void* target) {
  for (int32_t i = 0; i < table[0].mark; ++i)
    if (table[i].target == target) return &table[i];
  return nullptr;
}

}  // namespace

void BindSettings(IniBinding* table, SettingsRecord* record, SettingListing least) {
  IniClear(table);
  for (const SettingRow& row : kSettingRows) {
    if (row.listing < least) continue;
    BindRow(table, row, MemberOf(row, record));
  }
}

bool SettingAccepted(const SettingRow& row, const SettingsRecord& record) {
  const char* member = reinterpret_cast<const char*>(&record) + row.offset;
  switch (row.check) {
    case kAnyValue:
      return true;
    case kFileInItsFolder:
      return NamesAFileInItsFolder(member);
  }
  return true;
}

void MendSettings(IniBinding* table, SettingsRecord* record) {
  for (const SettingRow& row : kSettingRows) {
    if (SettingAccepted(row, *record)) continue;
    IniBinding* binding = BindingOf(table, MemberOf(row, record));
    if (binding != nullptr) IniApplyDefault(binding);
  }
}

void LoadSettings(const char* modulePath) {
  BindSettings(SettingsTable, &Settings, kNotInNewFile);
  char path[kSettingsPathSize];
  // Without a module path there is no settings file to read or create.
  if (modulePath != nullptr && SiblingPath(path, sizeof path, modulePath, kSettingsFileName) == 1) {
    // Only a file that is not there is made; one that does not open is left alone.
    if (IniRead(SettingsTable, path) == kIniCannotOpen) {
      BindSettings(SettingsTable, &Settings, kInNewFile);
      IniWrite(SettingsTable, path, kSettingsLineEnd);
    }
  } else {
    // A cut path could name another file: keep the defaults, touch nothing.
    IniApplyDefaults(SettingsTable);
  }
  MendSettings(SettingsTable, &Settings);
  if (Settings.PSPGoUseMS0 != 0) sceIoMkdir(kMemoryStickFolder, kIoAccessMode);
}
