// The display's pixel formats, described once: how many there are, how wide
// a format's pixel word is, and which bits of the word hold each channel.
// Whatever reads, draws or converts frames takes its layout from here.
#pragma once

#include <cstdint>

#include "platform/display.h"

// Formats are numbered 0 to kPixelFormatCount - 1; any other number is none.
constexpr int32_t kPixelFormatCount = 4;

// One channel of a pixel word: bits wide, starting at bit shift (bit 0 the
// least significant of the little-endian word).
struct PixelChannel {
  int32_t shift;
  int32_t bits;
};

struct PixelFormatLayout {
  const char* name;       // the channels' widths, red first
  int32_t bytesPerPixel;  // 2 or 4
  PixelChannel red;
  PixelChannel green;
  PixelChannel blue;
  PixelChannel alpha;  // bits the display does not show ({0, 0}: none)
};

// By format number.
constexpr PixelFormatLayout kPixelFormats[kPixelFormatCount] = {
    {"565", 2, {0, 5}, {5, 6}, {11, 5}, {0, 0}},
    {"5551", 2, {0, 5}, {5, 5}, {10, 5}, {15, 1}},
    {"4444", 2, {0, 4}, {4, 4}, {8, 4}, {12, 4}},
    {"8888", 4, {0, 8}, {8, 8}, {16, 8}, {24, 8}},
};
static_assert(kPixelFormat8888 < kPixelFormatCount, "every named format is described");

constexpr bool PixelFormatExists(int32_t format) {
  return format >= 0 && format < kPixelFormatCount;
}

// Bytes of one pixel word; 0 for a format that does not exist.
constexpr int32_t PixelFormatBytes(int32_t format) {
  return PixelFormatExists(format) ? kPixelFormats[format].bytesPerPixel : 0;
}

// Every bit of a format's word: the low 16 or all 32.
constexpr uint32_t PixelWordMask(int32_t format) {
  return PixelFormatBytes(format) >= 4 ? UINT32_MAX : (1u << (8 * PixelFormatBytes(format))) - 1u;
}

// The channel's bits, in place in the word.
constexpr uint32_t PixelChannelMask(PixelChannel channel) {
  return ((1u << channel.bits) - 1u) << channel.shift;
}

// The channel as an 8-bit value: its bits at the top of the byte, the low
// bits 0 (not filled from the top ones).
constexpr uint32_t PixelChannelByte(PixelChannel channel, uint32_t word) {
  return ((word & PixelChannelMask(channel)) >> channel.shift) << (8 - channel.bits);
}

// The word's red, green and blue bytes as one word: red in its low byte,
// then green, then blue.
constexpr uint32_t PixelWordRgb(const PixelFormatLayout& layout, uint32_t word) {
  return PixelChannelByte(layout.red, word) | PixelChannelByte(layout.green, word) << 8 |
         PixelChannelByte(layout.blue, word) << 16;
}
