// The PNG every shot is, whichever way it is taken: 480 x 272 rows of 8-bit
// RGB, no interlace, the library's default compression and row filters, and
// no chunk but the image's own.
#pragma once

#include <png.h>

#include <cstdint>

#include "capture/frame_rows.h"
#include "platform/display.h"

constexpr uint32_t kImageRowBytes = kDisplayWidth * kRgbBytesPerPixel;

// Sets the image header on a new write structure and writes the signature
// and the header chunk.
void WritePngHeader(png_structp png, png_infop info);
