// The image header both capture paths write, so that one frame gives the
// same bytes either way.
#include "capture/png_image.h"

namespace {

constexpr int32_t kBitDepth = 8;

}  // namespace

void WritePngHeader(png_structp png, png_infop info) {
  png_set_IHDR(png, info, kDisplayWidth, kDisplayHeight, kBitDepth, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
}
