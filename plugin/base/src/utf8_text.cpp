// Well-formed UTF-8 as the Unicode standard gives it: no overlong forms, no
// surrogates, nothing above U+10FFFF.
#include "base/utf8_text.h"

namespace {

constexpr uint8_t kContinuationLow = 0x80;
constexpr uint8_t kContinuationHigh = 0xBF;

// A lead byte: the character's length and the range its second byte must lie
// in (narrower than a continuation's for the leads that could be overlong,
// a surrogate or too large).
struct Lead {
  uint8_t first, last;
  uint8_t length;
  uint8_t secondLow, secondHigh;
};

constexpr Lead kLeads[] = {
    {0x00, 0x7F, 1, 0, 0},       {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF},
    {0xE1, 0xEC, 3, 0x80, 0xBF}, {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF},
    {0xF0, 0xF0, 4, 0x90, 0xBF}, {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
};

}  // namespace

uint32_t Utf8CharLength(const uint8_t* text, uint32_t available) {
  for (const Lead& lead : kLeads) {
    if (text[0] < lead.first || text[0] > lead.last) continue;
    uint8_t low = lead.secondLow;
    uint8_t high = lead.secondHigh;
    for (uint32_t i = 1; i < lead.length && i < available; ++i) {
      if (text[i] < low || text[i] > high) return 0;
      low = kContinuationLow;
      high = kContinuationHigh;
    }
    return lead.length;
  }
  return 0;
}

uint32_t Utf8CutLength(const uint8_t* text, uint32_t length, uint32_t limit) {
  uint32_t at = 0;
  while (at < limit) {
    uint32_t character = Utf8CharLength(text + at, length - at);
    if (character == 0) return limit;
    if (at + character > limit) return at;
    at += character;
  }
  return limit;
}
