// The values of the command's options that are more than a plain number.
#include "option_values.h"

#include <algorithm>
#include <cctype>

#include "buttons.h"
#include "option_error.h"

namespace vistrel_sim {
namespace {

// Turns the text of single command-line options into checked numbers, times and records, and
// throws OptionError on the first thing that does not fit. The larger parsers cut their text at a
// separator and hand the pieces on: presses and module starts to ParseSeconds, partition sizes to
// ParseUnsigned. Digits are checked before any conversion, so the standard number functions never
// meet a sign, a space or an empty string. Nothing is shared between calls, so the parsers can run
// in any order.
constexpr uint64_t kDefaultHoldUs = 100000;
constexpr int kMicrosDigits = 6;
constexpr size_t kMaxMajorDigits = 2;
constexpr size_t kMaxModuleName = 26;  // the module record's name field, with its zero
constexpr uint32_t kFirmwareReleaseByte = 0x10;
constexpr int32_t kMaxPartitionId = 11;
constexpr int kMinYear = 1970;
constexpr int kMaxYear = 9999;

// The century rule matters inside the accepted range: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must already be 1 to 12, as it indexes the table; ParseClock tests it first.
int DaysInMonth(int year, int month) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Splits "head<sep>tail" at the last sep; false when there is none.
bool SplitLast(const std::string& text, char sep, std::string& head, std::string& tail) {
  const size_t at = text.rfind(sep);
  if (at == std::string::npos) return false;
  // head is written before tail is cut, so text must not be the same string as head. When there is
  // no separator both outputs keep what they held, which the callers use for their defaults.
  head = text.substr(0, at);
  tail = text.substr(at + 1);
  return true;
}

bool IsDigits(const std::string& text, size_t minLength, size_t maxLength) {
  // The lambda takes unsigned char because isdigit is undefined for negative values, which a plain
  // char outside ASCII can be. An empty text passes all_of, so only minLength keeps it out.
  return text.size() >= minLength && text.size() <= maxLength &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The digits of text at [from, from + length) as a number; -1 when any is not a digit.
int DigitsAt(const std::string& text, size_t from, size_t length) {
  if (from + length > text.size()) return -1;
  const std::string part = text.substr(from, length);
  // stoi alone would take "+5" or " 5"; the digit test refuses both.
  return IsDigits(part, length, length) ? std::stoi(part) : -1;
}

}  // namespace

uint64_t ParseUnsigned(const std::string& option, const std::string& text, uint64_t max) {
  if (!IsDigits(text, 1, std::string::npos)) {
    throw OptionError(option, "'" + text + "' is not a whole number >= 0");
  }
  uint64_t value = 0;
  for (char c : text) {
    // Tests before multiplying, so value cannot overflow even with max at UINT64_MAX. With max 11
    // and "12", value is 1 at the second digit and (11 - 2) / 10 is 0, so it throws; "11" gives
    // (11 - 1) / 10 = 1 and passes. The digit > max test keeps max - digit from wrapping below
    // zero.
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // However many digits: a number past max is too large, not "no number".
    if (digit > max || value > (max - digit) / 10) {
      throw OptionError(option, "'" + text + "' is larger than " + std::to_string(max));
    }
    value = value * 10 + digit;
  }
  return value;
}

// Both bounds must be 0 or more: a negative one would turn into a huge unsigned number in the
// casts.
int32_t ParseInRange(const std::string& option, const std::string& text, int32_t min, int32_t max) {
  const uint64_t value = ParseUnsigned(option, text, static_cast<uint64_t>(max));
  if (value < static_cast<uint64_t>(min)) {
    throw OptionError(option, "'" + text + "' is smaller than " + std::to_string(min));
  }
  return static_cast<int32_t>(value);
}

uint64_t ParseSeconds(const std::string& option, const std::string& text) {
  const size_t point = text.find('.');
  // With no point, find gives npos and substr takes the whole text.
  const std::string wholeText = text.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  if (!IsDigits(wholeText, 1, std::string::npos) ||
      (point != std::string::npos && !IsDigits(fraction, 1, kMicrosDigits))) {
    throw OptionError(option, "'" + text + "' is not a time in seconds >= 0 (at most 6 decimals)");
  }
  const std::string later =
      "'" + text + "' is later than " + std::to_string(kMaxSeconds) + " s, the longest time";
  // Leading zeros aside, more digits than the cap has is later than it.
  const size_t firstDigit = std::min(wholeText.find_first_not_of('0'), wholeText.size() - 1);
  // Bounds the digits before stoull, which would throw its own exception on a number too long for
  // it. "0000" counts as one digit, because the min above keeps the last zero.
  if (wholeText.size() - firstDigit > std::to_string(kMaxSeconds).size())
    throw OptionError(option, later);
  const uint64_t whole = std::stoull(wholeText);
  // Padding on the right turns the decimals into microseconds: "1.5" has the fraction "5", which
  // becomes "500000", so the result is 1500000.
  fraction.resize(kMicrosDigits, '0');
  const uint64_t micros = whole * sim::kMicrosPerSecond + std::stoull(fraction);
  // The digit count still lets 9999999 through, and the cap plus a fraction; this is the exact
  // limit, which 1000000 itself meets.
  if (micros > kMaxSeconds * sim::kMicrosPerSecond) throw OptionError(option, later);
  return micros;
}

PressOption ParsePress(const std::string& text) {
  const std::string option = "--press";
  std::string names, when;
  if (!SplitLast(text, '@', names, when)) {
    throw OptionError(option, "'" + text + "' is not BUTTONS@SECONDS[:HOLD]");
  }
  const std::optional<uint32_t> buttons = ParseButtons(names);
  if (!buttons) throw OptionError(option, "unknown button in '" + names + "'");
  PressOption press;
  press.buttons = *buttons;
  // at starts as all of when and stays so if there is no colon. For "NOTE@1:0.5" when is "1:0.5",
  // split into at "1" and hold "0.5".
  std::string at = when, hold;
  if (SplitLast(when, ':', at, hold)) {
    press.holdUs = ParseSeconds(option, hold);
    if (press.holdUs == 0) throw OptionError(option, "hold time must be more than 0");
  } else {
    press.holdUs = kDefaultHoldUs;
  }
  press.atUs = ParseSeconds(option, at);
  return press;
}

sim::ModuleStart ParseModuleStart(const std::string& text) {
  const std::string option = "--start-module";
  sim::ModuleStart start;
  std::string when;
  // Splitting at the last @ lets the name itself contain one. The colon is looked for only after
  // it, so a name may hold colons too.
  if (!SplitLast(text, '@', start.name, when) || start.name.empty()) {
    throw OptionError(option, "'" + text + "' is not NAME@SECONDS[:kernel]");
  }
  if (start.name.size() > kMaxModuleName) {
    throw OptionError(option, "module name longer than " + std::to_string(kMaxModuleName));
  }
  std::string at = when, mode;
  if (SplitLast(when, ':', at, mode)) {
    if (mode != "kernel") throw OptionError(option, "'" + mode + "' is not 'kernel'");
    start.kernelMode = true;
  }
  start.atUs = ParseSeconds(option, at);
  return start;
}

uint32_t ParseFirmware(const std::string& text) {
  const size_t point = text.find('.');
  const std::string major = text.substr(0, point);
  const std::string minor = point == std::string::npos ? "" : text.substr(point + 1);
  // Without a point minor is empty and fails here. Exactly two digits are asked for, so minor[0]
  // and minor[1] below exist.
  if (!IsDigits(major, 1, kMaxMajorDigits) || !IsDigits(minor, 2, 2)) {
    throw OptionError("--firmware", "'" + text + "' is not of the form X.YY");
  }
  const uint32_t majorValue = static_cast<uint32_t>(std::stoul(major));
  const uint32_t tenths = static_cast<uint32_t>(minor[0] - '0');
  const uint32_t hundredths = static_cast<uint32_t>(minor[1] - '0');
  // The major number is stored as a binary value, not digit by digit: 6.61 gives 0x06060110, 10.00
  // gives 0x0A000010.
  return majorValue << 24 | tenths << 16 | hundredths << 8 | kFirmwareReleaseByte;
}

sim::DateTime ParseClock(const std::string& text) {
  const std::string option = "--clock";
  const std::string layout = "YYYY-MM-DD HH:MM:SS";
  sim::DateTime t;
  // A text that is too short gives -1 here instead of reading past its end; the check below turns
  // that into the error.
  t.year = DigitsAt(text, 0, 4);
  t.month = DigitsAt(text, 5, 2);
  t.day = DigitsAt(text, 8, 2);
  t.hour = DigitsAt(text, 11, 2);
  t.minute = DigitsAt(text, 14, 2);
  t.second = DigitsAt(text, 17, 2);
  // The length is compared first, so the indexing after it stays inside the text.
  const bool separatorsOk = text.size() == layout.size() && text[4] == '-' && text[7] == '-' &&
                            text[10] == ' ' && text[13] == ':' && text[16] == ':';
  if (!separatorsOk || std::min({t.year, t.month, t.day, t.hour, t.minute, t.second}) < 0) {
    throw OptionError(option, "'" + text + "' is not \"" + layout + "\"");
  }
  // The month test stands before DaysInMonth, whose table it protects. 2023-02-29 fails here,
  // 2024-02-29 passes.
  const bool dateOk = t.year >= kMinYear && t.year <= kMaxYear && t.month >= 1 && t.month <= 12 &&
                      t.day >= 1 && t.day <= DaysInMonth(t.year, t.month);
  if (!dateOk || t.hour > 23 || t.minute > 59 || t.second > 59) {
    throw OptionError(option, "'" + text + "' is not a valid date and time");
  }
  return t;
}

std::pair<int32_t, uint32_t> ParsePartitionSize(const std::string& text) {
  const std::string option = "--partition-size";
  const size_t equals = text.find('=');
  if (equals == std::string::npos) throw OptionError(option, "'" + text + "' is not ID=BYTES");
  // Cut at the first =, so a second one lands in the byte count and is refused as not a digit. Id
  // 0 passes ParseUnsigned, which has no lower bound, and is refused next.
  const uint64_t id = ParseUnsigned(option, text.substr(0, equals), kMaxPartitionId);
  if (id == 0)
    throw OptionError(option, "partition id must be 1 to " + std::to_string(kMaxPartitionId));
  const uint64_t bytes = ParseUnsigned(option, text.substr(equals + 1), UINT32_MAX);
  return {static_cast<int32_t>(id), static_cast<uint32_t>(bytes)};
}

}  // namespace vistrel_sim
