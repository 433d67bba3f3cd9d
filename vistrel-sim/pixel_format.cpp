// Pixel words of the display's four formats.
#include "pixel_format.h"

#include "platform/display.h"

namespace vistrel_sim {

int BytesPerWord(int32_t format) {
  return format == kPixelFormat8888 ? 4 : 2;
}

uint32_t QuantisePixel(int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const uint32_t r = red, g = green, b = blue, a = alpha;
  switch (format) {
    case kPixelFormat565:
      return (r >> 3) | (g >> 2) << 5 | (b >> 3) << 11;
    case kPixelFormat5551:
      return (r >> 3) | (g >> 3) << 5 | (b >> 3) << 10 | (a >> 7) << 15;
    case kPixelFormat4444:
      return (r >> 4) | (g >> 4) << 4 | (b >> 4) << 8 | (a >> 4) << 12;
    default:
      return r | g << 8 | b << 16 | a << 24;
  }
}

}  // namespace vistrel_sim
