// The one encoder of both capture paths: libpng's set-up, its error return,
// the temporary file and its publication, so that one frame gives the same
// bytes either way. No call is made through a pointer here: the libraries'
// allocation functions are called by libpng alone.
#include "capture/png_image.h"

#include <csetjmp>
#include <cstdio>

#include "capture/capture_screen.h"
#include "capture/shot_file.h"
#include "platform/stream.h"

namespace {

constexpr int32_t kBitDepth = 8;

// The open encode. Static, so that its values are intact when the library's
// error function jumps back to a recovery point, and from call to call.
struct EncodeState {
  std::FILE* file;
  png_structp png;
  png_infop info;
  bool failed;
  const char* path;  // the caller's, until the finish
  char temporary[kCapturePathSize];
};

EncodeState Encode;
std::jmp_buf Recovery;

// Every failure is silent; libpng's own handlers would print.
[[noreturn]] void EncodeError(png_structp, png_const_charp) {
  std::longjmp(Recovery, 1);
}
void EncodeWarning(png_structp, png_const_charp) {}

void WriteHeader() {
  png_set_IHDR(Encode.png, Encode.info, kDisplayWidth, kDisplayHeight, kBitDepth,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Encode.png, Encode.info);
}

// The write structures on the open stream; false when the library failed.
bool StartImage(png_malloc_ptr alloc, png_free_ptr free) {
  if (setjmp(Recovery) != 0) return false;
  Encode.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, EncodeError, EncodeWarning,
                                         nullptr, alloc, free);
  if (!Encode.png) return false;
  Encode.info = png_create_info_struct(Encode.png);
  if (!Encode.info) return false;
  png_init_io(Encode.png, Encode.file);
  WriteHeader();
  return true;
}

bool EndImage() {
  if (setjmp(Recovery) != 0) return false;
  png_write_end(Encode.png, nullptr);
  return true;
}

void CloseAndPublish(bool complete) {
  png_destroy_write_struct(&Encode.png, &Encode.info);
  // The last buffered bytes go out on close; a short write there truncates.
  complete = std::fclose(Encode.file) == 0 && complete;
  Encode.file = nullptr;
  PublishShotFile(complete, Encode.temporary, Encode.path);
}

}  // namespace

int32_t BeginShotPng(const char* path, png_malloc_ptr alloc, png_free_ptr free) {
  Encode = EncodeState{};
  if (!ShotTemporaryPath(path, Encode.temporary)) return 0;
  Encode.path = path;
  Encode.file = OpenDeviceStream(Encode.temporary, "wb");
  if (!Encode.file) return 0;
  if (StartImage(alloc, free)) return 1;
  CloseAndPublish(false);
  return 0;
}

int32_t WriteShotRow(const uint8_t* rgb) {
  if (Encode.failed) return 0;
  if (setjmp(Recovery) != 0) {
    Encode.failed = true;
    return 0;
  }
  png_write_row(Encode.png, rgb);
  return 1;
}

void FinishShotPng(int32_t rowsWhole) {
  bool complete = rowsWhole == 1 && !Encode.failed && EndImage();
  CloseAndPublish(complete);
}
