// Real-time clock: the local date and time.
#pragma once

#include <cstdint>

struct ClockTime {
  uint16_t year;
  uint16_t month;   // 1 to 12
  uint16_t day;     // 1 to 31
  uint16_t hour;    // 0 to 23
  uint16_t minute;  // 0 to 59
  uint16_t second;  // 0 to 59
  uint32_t microsecond;
};
static_assert(sizeof(ClockTime) == 16, "clock record is 16 bytes");

extern "C" {

// Fills the record with the local date and time.
int32_t sceRtcGetCurrentClockLocalTime(ClockTime* time);

}  // extern "C"
