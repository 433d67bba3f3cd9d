// Pixel words of the display's formats, from the formats' description.
#include "pixel_format.h"

#include "platform/pixel_formats.h"

namespace vistrel_sim {
namespace {

// The value's top bits in the channel's place.
uint32_t Channel(PixelChannel channel, uint8_t value) {
  if (channel.bits == 0) return 0;
  return (static_cast<uint32_t>(value) >> (8 - channel.bits)) << channel.shift;
}

}  // namespace

int BytesPerWord(int32_t format) {
  return PixelFormatBytes(format);
}

uint32_t QuantisePixel(int32_t format, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  const PixelFormatLayout& layout =
      kPixelFormats[PixelFormatExists(format) ? format : kPixelFormat8888];
  return Channel(layout.red, red) | Channel(layout.green, green) | Channel(layout.blue, blue) |
         Channel(layout.alpha, alpha);
}

}  // namespace vistrel_sim
