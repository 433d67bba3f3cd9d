// Pixel words of the display's formats, built from 8-bit channels by
// dropping low bits, as a game's renderer would store them.
#pragma once

#include <cstdint>

namespace vistrel_sim {

// Bytes of one pixel word in the frame (platform/pixel_formats.h).
int BytesPerWord(int32_t format);

// The word for red, green, blue and alpha (alpha lands in the alpha or
// ignored bits where the format has them).
uint32_t QuantisePixel(int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

}  // namespace vistrel_sim
