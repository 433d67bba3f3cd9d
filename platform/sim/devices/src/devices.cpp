// The display's frame, the controller's timeline, the clock's calendar and the
// start-module hook of the simulated handheld.
#include "sim/devices/devices.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include "platform/display.h"
#include "platform/pixel_formats.h"
#include "sim/scenario/pixel_words.h"

namespace sim {
namespace {

// Turns a scenario into the state of the simulated devices and works out time-dependent answers
// from the microseconds its callers pass in. The blank functions build on one another, with
// VblankUs as the one place a blank's time is computed, and ClockAfter goes through day numbers
// and back to a date. The Devices constructor checks the frame's geometry before anything is
// drawn; the drawing methods then share that geometry and write the simulation's own view, while
// FrameAddress hands out the shown view.
constexpr uint64_t kVblankNumerator = 100000000;  // us per 5994 blanks
constexpr uint64_t kVblankDenominator = 5994;
constexpr int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls last. 1970-01-01 becomes year 1969, day 306 of it, which is day 719468 from the
  // era's origin and so gives 0.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is first lowered by 399 to land in the
  // 400-year era that contains it. This keeps yearOfEra within 0 to 399.
  int64_t era = (year >= 0 ? year : year - 399) / 400;
  int64_t yearOfEra = year - era * 400;
  int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil: it finds the 400-year era of 146097 days, then the year within it,
// then the month and day, still with March as month 0.
void CivilFromDays(int64_t days, int64_t& year, int64_t& month, int64_t& day) {
  days += 719468;
  int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  int64_t dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing by 365; otherwise the days near the end of a long run
  // of years would count as an extra year.
  int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  // January and February were counted with the year before, so the calendar year is one higher for
  // them.
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

}  // namespace

uint64_t VblankUs(uint64_t index) {
  return index * kVblankNumerator / kVblankDenominator;
}

uint64_t VblankIndex(uint64_t nowUs) {
  // The quotient can fall one short because VblankUs rounds down. At 16683 us it gives 0, yet
  // blank 1 lies at floor(16683.35) = 16683, so the loop below moves it to 1.
  uint64_t index = nowUs * kVblankDenominator / kVblankNumerator;
  while (VblankUs(index + 1) <= nowUs) ++index;
  while (index > 0 && VblankUs(index) > nowUs) --index;
  return index;
}

uint64_t NextVblankUs(uint64_t nowUs) {
  // A time exactly on a blank moves on to the following one: 16683 gives 33366.
  return VblankUs(VblankIndex(nowUs) + 1);
}

ClockTime ClockAfter(const DateTime& start, uint64_t elapsedUs) {
  int64_t seconds = DaysFromCivil(start.year, start.month, start.day) * kSecondsPerDay +
                    start.hour * 3600 + start.minute * 60 + start.second +
                    static_cast<int64_t>(elapsedUs / kMicrosPerSecond);
  int64_t days = seconds / kSecondsPerDay;
  int64_t secondOfDay = seconds % kSecondsPerDay;
  // The remainder takes the sign of seconds, so a time before 1970 needs a day borrowed. With
  // seconds = -1, days goes from 0 to -1 and secondOfDay from -1 to 86399: 1969-12-31 23:59:59.
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --days;
  }
  int64_t year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  ClockTime time{};
  time.year = static_cast<uint16_t>(year);
  time.month = static_cast<uint16_t>(month);
  time.day = static_cast<uint16_t>(day);
  time.hour = static_cast<uint16_t>(secondOfDay / 3600);
  time.minute = static_cast<uint16_t>(secondOfDay / 60 % 60);
  time.second = static_cast<uint16_t>(secondOfDay % 60);
  // The start contributes whole seconds only, so the fraction comes from the elapsed time alone.
  time.microsecond = static_cast<uint32_t>(elapsedUs % kMicrosPerSecond);
  return time;
}

Devices::Devices(const Scenario& scenario)
    : video_(kVideoMemoryBytes),
      bufferWidth_(scenario.bufferWidth),
      pixelFormat_(scenario.pixelFormat),
      nullFrame_(scenario.nullFrame),
      presses_(scenario.presses),
      stampAtBoot_(scenario.stampAtBoot) {
  // The checks build on one another: the pixel size needs a known format, and the frame size needs
  // a width that is not negative, since it is cast to an unsigned type.
  if (!PixelFormatExists(pixelFormat_)) {
    throw std::invalid_argument("pixel format must be 0 to " +
                                std::to_string(kPixelFormatCount - 1));
  }
  if (bufferWidth_ < kDisplayWidth) throw std::invalid_argument("buffer width below 480");
  if (FrameWordCount() * PixelBytes() > kVideoMemoryBytes) {
    throw std::invalid_argument("frame does not fit video memory");
  }
  if (!scenario.frameWords.empty()) {
    if (scenario.frameWords.size() != FrameWordCount()) {
      throw std::invalid_argument("frameWords must hold bufferWidth x 272 words");
    }
    // Runs only after the size checks, so the copy stays inside video memory.
    SetFrameWords(scenario.frameWords);
  }
  // The MIPS processor's instructions pay for what its code reads itself.
  const bool charged = scenario.costs.framePixel > 0 || scenario.costs.copyWord > 0;
  if (!nullFrame_ && !scenario.mipsCpu && charged) video_.SetPagePixels(PagePixels());
}

// Each page's first touch notes the visible pixels in it: what a capture
// reads there, whatever the buffer width.
std::vector<uint64_t> Devices::PagePixels() const {
  const size_t page = VideoRam::PageBytes();
  const size_t lineBytes = static_cast<size_t>(bufferWidth_) * PixelBytes();
  // Rounded up, so a partly filled last page has an entry too.
  std::vector<uint64_t> cycles((FrameBytes() + page - 1) / page, 0);
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    size_t at = static_cast<size_t>(row) * lineBytes;
    const size_t end = at + static_cast<size_t>(kDisplayWidth) * PixelBytes();
    while (at < end) {
      // A line that crosses a page boundary is split there. With 4096-byte pages, 4-byte pixels
      // and a width of 480, row 2 covers bytes 3840 to 5760: 64 pixels count for page 0 and 416
      // for page 1.
      const size_t pageEnd = std::min(end, (at / page + 1) * page);
      cycles[at / page] += (pageEnd - at) / PixelBytes();
      at = pageEnd;
    }
  }
  return cycles;
}

void Devices::FrameQueried() {
  if (!nullFrame_) video_.CloseChargedPages();
}

size_t Devices::PixelBytes() const {
  return static_cast<size_t>(PixelFormatBytes(pixelFormat_));
}

size_t Devices::FrameWordCount() const {
  return static_cast<size_t>(bufferWidth_) * static_cast<size_t>(kDisplayHeight);
}

void* Devices::FrameAddress() {
  return nullFrame_ ? nullptr : video_.Shown();
}

std::vector<uint32_t> Devices::FrameWords() const {
  std::vector<uint32_t> words(FrameWordCount());
  const uint8_t* bytes = video_.Own();
  size_t size = PixelBytes();
  for (size_t i = 0; i < words.size(); ++i) words[i] = LoadPixelWord(bytes + i * size, size);
  return words;
}

void Devices::SetFrameWords(const std::vector<uint32_t>& words) {
  uint8_t* bytes = video_.Own();
  size_t size = PixelBytes();
  // A shorter list leaves the remaining pixels as they were, and words past the frame are ignored.
  size_t count = std::min(words.size(), FrameWordCount());
  for (size_t i = 0; i < count; ++i) StorePixelWord(bytes + i * size, size, words[i]);
}

void Devices::FillVisible(uint32_t word) {
  size_t size = PixelBytes();
  size_t lineBytes = static_cast<size_t>(bufferWidth_) * size;
  size_t visibleBytes = static_cast<size_t>(kDisplayWidth) * size;
  uint8_t* first = video_.Own();
  // The first pixel is written low byte first and becomes the pattern for the whole line.
  for (size_t b = 0; b < size; ++b) first[b] = static_cast<uint8_t>(word >> (8 * b));
  // Each pass copies what is already filled, so source and target never overlap. At 4 bytes a
  // pixel the filled part doubles up to 1024 bytes, and the last copy is cut to 896 to end at
  // 1920.
  for (size_t filled = size; filled < visibleBytes; filled *= 2) {
    std::memcpy(first + filled, first, std::min(filled, visibleBytes - filled));
  }
  // Row 0 is now complete and serves as the source for the other rows.
  for (int32_t row = 1; row < kDisplayHeight; ++row) {
    std::memcpy(first + static_cast<size_t>(row) * lineBytes, first, visibleBytes);
  }
}

void Devices::DrawVisible(const std::vector<uint32_t>& words) {
  uint8_t* bytes = video_.Own();
  const size_t size = PixelBytes();
  const size_t width = static_cast<size_t>(bufferWidth_);
  for (size_t row = 0; row < static_cast<size_t>(kDisplayHeight); ++row) {
    for (size_t column = 0; column < static_cast<size_t>(kDisplayWidth); ++column) {
      // The index counts the full buffer width, matching the layout FrameWords returns.
      const size_t at = row * width + column;
      if (at < words.size()) StorePixelWord(bytes + at * size, size, words[at]);
    }
  }
}

uint32_t Devices::Buttons(uint64_t nowUs) const {
  uint32_t buttons = 0;
  for (const ButtonSpan& span : presses_) {
    // A span includes its start but not its end, and overlapping spans combine their buttons.
    if (span.fromUs <= nowUs && nowUs < span.untilUs) buttons |= span.buttons;
  }
  return buttons;
}

StartModuleHandler Devices::SwapStartHandler(StartModuleHandler handler) {
  // Null on the first swap, as no handler is installed at start.
  StartModuleHandler previous = startHandler_;
  startHandler_ = handler;
  return previous;
}

}  // namespace sim
