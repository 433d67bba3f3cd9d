// The plugin's settings, read once at start-up from "Vistrel-png.ini"
// beside the module.
#pragma once

#include <cstdint>

constexpr uint32_t kScreenshotNameSize = 64;

struct SettingsRecord {
  uint8_t CreatePic1;      // the folder metadata carries a background picture
  uint8_t PSPGoUseMS0;     // on the PSP go, keep screenshots on the Memory Stick
  uint8_t XMBClearCache;   // in the system menu, drop the Memory Stick cache after a shot
  uint8_t QuickCapture;    // copy the frame and encode it behind the game when memory allows
  uint32_t ScreenshotKey;  // button mask; a shot needs every bit held
  uint32_t KeyTimeout;     // microseconds that must pass between two shots
  char ScreenshotName[kScreenshotNameSize];  // file-name template
};

extern SettingsRecord Settings;

// Fills Settings from the settings file beside modulePath; creates the file
// with the defaults when it cannot be opened.
void LoadSettings(const char* modulePath);
