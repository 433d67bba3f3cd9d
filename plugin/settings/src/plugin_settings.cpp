// The plugin's settings: their keys, defaults and order, and the one read of
// the settings file beside the module at start-up.
#include "settings/plugin_settings.h"

#include <cstring>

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

bool NamesAFileInItsFolder(const char* name) {
  for (; *name != '\0'; ++name) {
    if (std::strchr(kNotInAName, *name) != nullptr) return false;
  }
  return true;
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
