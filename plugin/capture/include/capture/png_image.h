// The PNG every shot is, whichever way it is taken: 480 x 272 rows of 8-bit
// RGB, no interlace, the library's default compression and row filters, and
// no chunk but the image's own. One encoder writes it for both ways; they
// differ only in where the rows and the libraries' blocks come from.
#pragma once

#include <png.h>

#include <cstdint>

#include "capture/frame_rows.h"
#include "platform/display.h"

constexpr uint32_t kImageRowBytes = kDisplayWidth * kRgbBytesPerPixel;

// Opens the shot's temporary file beside path and writes the PNG's header,
// every block of libpng and zlib taken through alloc and free. 1 when the
// rows may follow; 0 with nothing left open or on the stick. One encode
// runs at a time.
int32_t BeginShotPng(const char* path, png_malloc_ptr alloc, png_free_ptr free);

// The next of the 272 rows, kImageRowBytes of RGB. 0 once the encode has
// failed; the rows after that are not taken.
int32_t WriteShotRow(const uint8_t* rgb);

// Ends the image when rowsWhole is 1 and no row failed, and closes the file:
// it takes the shot's name only when whole; anything less is removed, and an
// earlier file of the name stays as it was.
void FinishShotPng(int32_t rowsWhole);
