// Placeholder: the defaults, until the settings file is read.
#include "plugin_settings.h"

#include <cstring>

#include "platform/ctrl.h"

SettingsRecord Settings;

void LoadSettings(const char*) {
  Settings.CreatePic1 = 1;
  Settings.PSPGoUseMS0 = 0;
  Settings.XMBClearCache = 1;
  Settings.ScreenshotKey = kButtonNote;
  Settings.KeyTimeout = 0;
  std::strcpy(Settings.ScreenshotName, "%year%month%day%hour%minutes%seconds.png");
}
