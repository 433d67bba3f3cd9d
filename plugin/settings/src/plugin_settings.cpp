// The plugin's settings: their keys, defaults and order, and the one read of
// the settings file beside the module at start-up.
#include "settings/plugin_settings.h"

#include <cstring>

#include "base/folder_files.h"
#include "base/sibling_path.h"
#include "platform/ctrl.h"
#include "platform/io.h"
#include "settings/ini/ini.h"

SettingsRecord Settings;

namespace {

constexpr uint32_t kSettingsRows = 7;
constexpr uint32_t kSettingsPathSize = 128;
constexpr const char* kSettingsFileName = "Vistrel-png.ini";
constexpr const char* kSettingsLineEnd = "\r\n";
constexpr const char* kDefaultScreenshotName = "%year%month%day%hour%minutes%seconds.png";
constexpr const char* kMemoryStickFolder = "ms0:/PSP";

constexpr uint32_t kScreenshotNameRow = 5;
// A name holding one of these would reach another folder or device.
constexpr const char* kNotInAName = "/\\:";

IniBindingTable<kSettingsRows> SettingsTable;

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

// An empty name is the folder itself; a shot of the folder's metadata name
// would replace the metadata; one whose name ends as a temporary name does
// would pass for an unfinished shot.
bool NamesAFileInItsFolder(const char* name) {
  for (const char* c = name; *c != '\0'; ++c) {
    if (std::strchr(kNotInAName, *c) != nullptr) return false;
  }
  return name[0] != '\0' && !SameNames(name, kPscmDatName) &&
         !EndsWithName(name, kShotTemporarySuffix);
}

// The six rows a new settings file holds, in its order.
void BindWrittenSettings() {
  IniClear(SettingsTable);
  IniAddBoolean(SettingsTable, "CreatePic1", &Settings.CreatePic1, 1);
  IniAddBoolean(SettingsTable, "PSPGoUseMS0", &Settings.PSPGoUseMS0, 0);
  IniAddBoolean(SettingsTable, "XMBClearCache", &Settings.XMBClearCache, 1);
  IniAddButtonMask(SettingsTable, "ScreenshotKey", &Settings.ScreenshotKey, kButtonNote, nullptr);
  IniAddDecimal(SettingsTable, "KeyTimeout", &Settings.KeyTimeout, 0);
  IniAddString(SettingsTable, "ScreenshotName", Settings.ScreenshotName, kDefaultScreenshotName,
               kScreenshotNameSize);
}

// A key added after the file's first form: read when given, never written
// into a new file, so that the file a first start makes stays as it was.
void BindSettings() {
  BindWrittenSettings();
  IniAddBoolean(SettingsTable, "QuickCapture", &Settings.QuickCapture, 1);
}

}  // namespace

void LoadSettings(const char* modulePath) {
  BindSettings();
  char path[kSettingsPathSize];
  // Without a module path there is no settings file to read or create.
  if (modulePath != nullptr && SiblingPath(path, sizeof path, modulePath, kSettingsFileName) == 1) {
    // Only a file that is not there is made; one that does not open is left alone.
    if (IniRead(SettingsTable, path) == kIniCannotOpen) {
      BindWrittenSettings();
      IniWrite(SettingsTable, path, kSettingsLineEnd);
    }
  } else {
    // A cut path could name another file: keep the defaults, touch nothing.
    IniApplyDefaults(SettingsTable);
  }
  // The template is a file name within the shot's folder, or it does not parse.
  if (!NamesAFileInItsFolder(Settings.ScreenshotName))
    IniApplyDefault(&SettingsTable[kScreenshotNameRow]);
  if (Settings.PSPGoUseMS0 != 0) sceIoMkdir(kMemoryStickFolder, kIoAccessMode);
}
