// Pixel words as video memory and frame files store them: little-endian, of
// the format's width (platform/pixel_formats.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

inline uint32_t LoadPixelWord(const uint8_t* bytes, size_t wordBytes) {
  uint32_t word = 0;
  for (size_t b = 0; b < wordBytes; ++b) word |= static_cast<uint32_t>(bytes[b]) << (8 * b);
  return word;
}

inline void StorePixelWord(uint8_t* bytes, size_t wordBytes, uint32_t word) {
  for (size_t b = 0; b < wordBytes; ++b) bytes[b] = static_cast<uint8_t>(word >> (8 * b));
}

}  // namespace sim
