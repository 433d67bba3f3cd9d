// png_init_io for the handheld's libpng, which has no C library streams: the
// library writes through callbacks into the handheld's stream writer, and a
// short write is the library's write error, as with its own stream code.
#include <png.h>
#include <stdio.h>

namespace {

void WriteData(png_structp png, png_bytep data, size_t length) {
  FILE* stream = static_cast<FILE*>(png_get_io_ptr(png));
  if (fwrite(data, 1, length, stream) != length) png_error(png, "Write Error");
}

void Flush(png_structp png) {
  fflush(static_cast<FILE*>(png_get_io_ptr(png)));
}

}  // namespace

extern "C" void png_init_io(png_structrp png, FILE* stream) {
  png_set_write_fn(png, stream, WriteData, Flush);
}
