// Encoding a copy of the frame: the same libpng calls and settings as the
// held capture, so that one frame gives the same bytes either way, run on
// the encoder's own thread while the game goes on.
#include "capture/frame_encoder.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "capture/capture_reservation.h"
#include "capture/capture_screen.h"
#include "capture/png_image.h"
#include "capture/shot_file.h"
#include "platform/stream.h"

namespace {

// What one encode holds so far. Static, so that its values are intact when
// the library's error function jumps back to the recovery point.
struct EncodeState {
  std::FILE* file;
  png_structp png;
  png_infop info;
};

EncodeState Encode;
std::jmp_buf EncodeRecovery;

png_voidp ArenaAlloc(png_structp, png_alloc_size_t size) {
  if (size > UINT32_MAX) return nullptr;
  return ReservedAlloc(static_cast<uint32_t>(size));
}

void ArenaFree(png_structp, png_voidp address) {
  ReservedFree(address);
}

// Every failure is silent; libpng's own handlers would print.
[[noreturn]] void EncodeError(png_structp, png_const_charp) {
  std::longjmp(EncodeRecovery, 1);
}
void EncodeWarning(png_structp, png_const_charp) {}

// Encodes the rows into the open stream; true when the image is complete.
bool EncodeRows(const uint8_t* rows) {
  if (setjmp(EncodeRecovery) != 0) {
    png_destroy_write_struct(&Encode.png, &Encode.info);
    return false;
  }
  Encode.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, EncodeError, EncodeWarning,
                                         nullptr, ArenaAlloc, ArenaFree);
  if (!Encode.png) return false;
  Encode.info = png_create_info_struct(Encode.png);
  if (!Encode.info) {
    png_destroy_write_struct(&Encode.png, nullptr);
    return false;
  }
  png_init_io(Encode.png, Encode.file);
  WritePngHeader(Encode.png, Encode.info);
  for (int32_t row = 0; row < kDisplayHeight; ++row)
    png_write_row(Encode.png, rows + static_cast<uint32_t>(row) * kImageRowBytes);
  png_write_end(Encode.png, nullptr);
  png_destroy_write_struct(&Encode.png, &Encode.info);
  return true;
}

}  // namespace

void WriteCopiedFrame(const uint8_t* rows, const char* path) {
  char temporary[kCapturePathSize];
  if (!ShotTemporaryPath(path, temporary)) return;
  Encode = EncodeState{};
  Encode.file = OpenDeviceStream(temporary, "wb");
  if (!Encode.file) return;
  bool complete = EncodeRows(rows);
  // The last buffered bytes go out on close; a short write there truncates.
  complete = std::fclose(Encode.file) == 0 && complete;
  PublishShotFile(complete, temporary, path);
}
