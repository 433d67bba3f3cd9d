// The built-in picture, generated straight as pixel words.
#include "test_picture.h"

#include <cstddef>

#include "pixel_format.h"
#include "platform/display.h"
#include "platform/pixel_formats.h"

namespace vistrel_sim {
namespace {

constexpr int32_t kBandCount = 4;  // red, green, blue, grey
constexpr int32_t kBandRows = kDisplayHeight / kBandCount;
constexpr uint32_t kMaxLevel = 255;

uint32_t WordMask(int32_t format) {
  return PixelWordMask(format);
}

// Spreads 0..255 over the visible columns so that every level appears.
uint8_t RampLevel(int32_t column) {
  return static_cast<uint8_t>(static_cast<uint32_t>(column) * kMaxLevel / (kDisplayWidth - 1));
}

// Changes along rows and columns, so alpha bits are neither constant nor
// aligned with the colour ramps.
uint8_t AlphaPattern(int32_t row, int32_t column) {
  return static_cast<uint8_t>((row * 5) ^ (column * 3));
}

uint32_t RampPixel(int32_t format, int32_t row, int32_t column) {
  const uint8_t level = RampLevel(column);
  const uint8_t alpha = AlphaPattern(row, column);
  switch (row / kBandRows) {
    case 0:
      return QuantisePixel(format, level, 0, 0, alpha);
    case 1:
      return QuantisePixel(format, 0, level, 0, alpha);
    case 2:
      return QuantisePixel(format, 0, 0, level, alpha);
    default:
      return QuantisePixel(format, level, level, level, alpha);
  }
}

}  // namespace

void FillPastVisible(std::vector<uint32_t>& words, int32_t format, int32_t bufferWidth) {
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    for (int32_t column = kDisplayWidth; column < bufferWidth; ++column) {
      const uint32_t mixed = 0x5AA5C33Cu ^ (static_cast<uint32_t>(row) * 0x01000193u +
                                            static_cast<uint32_t>(column) * 0x9E3779B9u);
      words[static_cast<size_t>(row) * bufferWidth + column] = mixed & WordMask(format);
    }
  }
}

std::vector<uint32_t> TestPicture(int32_t format, int32_t bufferWidth) {
  std::vector<uint32_t> words(static_cast<size_t>(bufferWidth) * kDisplayHeight);
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    for (int32_t column = 0; column < kDisplayWidth; ++column) {
      words[static_cast<size_t>(row) * bufferWidth + column] = RampPixel(format, row, column);
    }
  }
  FillPastVisible(words, format, bufferWidth);
  return words;
}

}  // namespace vistrel_sim
