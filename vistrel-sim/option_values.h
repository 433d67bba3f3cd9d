// The values of the command's options that are more than a plain number or
// name: times, presses, module starts, firmware, clock, partition sizes.
// Each parser throws OptionError naming its option.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "sim/scenario/scenario.h"

namespace vistrel_sim {

// The latest time any option takes: about eleven days, past a stamp wrap.
constexpr uint64_t kMaxSeconds = 1000000;

struct PressOption {
  uint32_t buttons = 0;
  uint64_t atUs = 0;
  uint64_t holdUs = 0;
};

// Decimal digits only, at most max. Every number the command takes is decimal.
uint64_t ParseUnsigned(const std::string& option, const std::string& text, uint64_t max);
// Decimal digits only, from min to max.
int32_t ParseInRange(const std::string& option, const std::string& text, int32_t min, int32_t max);
// Seconds >= 0 with at most six decimals, in microseconds.
uint64_t ParseSeconds(const std::string& option, const std::string& text);
// BUTTONS@SECONDS[:HOLD]
PressOption ParsePress(const std::string& text);
// NAME@SECONDS[:kernel]
sim::ModuleStart ParseModuleStart(const std::string& text);
// X.YY -> major in the top byte, then one byte per minor digit: 6.60 -> 0x06060010.
uint32_t ParseFirmware(const std::string& text);
// "YYYY-MM-DD HH:MM:SS", a date that exists.
sim::DateTime ParseClock(const std::string& text);
// ID=BYTES
std::pair<int32_t, uint32_t> ParsePartitionSize(const std::string& text);

}  // namespace vistrel_sim
