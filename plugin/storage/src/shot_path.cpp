// A shot's file path: folder, "/" and the name template with the local date
// and time filled in, all from one clock reading.
#include "storage/shot_path.h"

#include <cstdio>
#include <cstring>

#include "base/bounded_text.h"
#include "platform/rtc.h"
#include "settings/plugin_settings.h"

namespace {

constexpr uint32_t kNumberTextSize = 8;
// Every placeholder is at least 4 characters and a field at most 5 digits, so
// substitution grows a text of 127 characters by at most 32; it runs in this
// larger buffer and is cut to the output's size only at the end.
constexpr uint32_t kWorkSize = 2 * kShotFilePathSize;

struct Placeholder {
  const char* text;
  const char* format;
  uint16_t ClockTime::*field;
};

// In the order of substitution.
constexpr Placeholder kPlaceholders[] = {
    {"%year", "%04d", &ClockTime::year},      {"%month", "%02d", &ClockTime::month},
    {"%day", "%02d", &ClockTime::day},        {"%hour", "%02d", &ClockTime::hour},
    {"%minutes", "%02d", &ClockTime::minute}, {"%seconds", "%02d", &ClockTime::second},
};

}  // namespace

void BuildShotPath(const char* folder, char* output) {
  char work[kWorkSize] = {};
  TextAppend(work, kShotFilePathSize, folder, kShotFilePathSize);
  TextAppend(work, kShotFilePathSize, "/", 1);
  TextAppend(work, kShotFilePathSize, Settings.ScreenshotName, kScreenshotNameSize - 1);

  // A clock that cannot be read leaves every field 0.
  ClockTime now = {};
  sceRtcGetCurrentClockLocalTime(&now);
  char number[kNumberTextSize];
  for (const Placeholder& placeholder : kPlaceholders) {
    std::snprintf(number, sizeof number, placeholder.format, now.*placeholder.field);
    ReplaceAll(work, placeholder.text, number);
  }
  output[0] = '\0';
  TextAppend(output, kShotFilePathSize, work, kShotFilePathSize - 1);
}

int32_t ReplaceAll(char* text, const char* find, const char* replacement) {
  if (!text || !find || !replacement || find[0] == '\0' || std::strcmp(find, replacement) == 0)
    return 0;
  size_t findLength = std::strlen(find);
  size_t replacementLength = std::strlen(replacement);
  int32_t count = 0;
  char* at = std::strstr(text, find);
  while (at) {
    ++count;
    if (findLength != replacementLength) {
      char* rest = at + findLength;
      std::memmove(at + replacementLength, rest, std::strlen(rest) + 1);
    }
    std::memcpy(at, replacement, replacementLength);
    at = std::strstr(at + replacementLength, find);
  }
  return count;
}
