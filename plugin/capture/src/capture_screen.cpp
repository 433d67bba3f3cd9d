// One screenshot: the frame is read in place while the application is held
// still, each row converted and handed to libpng at once, then put back; the
// file takes the shot's name only once it holds a whole PNG.
#include "capture/capture_screen.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "base/partition_blocks.h"
#include "capture/frame_rows.h"
#include "capture/png_image.h"
#include "capture/shot_file.h"
#include "capture/thread_freeze.h"
#include "platform/display.h"
#include "platform/stream.h"

namespace {

constexpr uint32_t kRowBufferSize = kImageRowBytes;

// What one capture holds so far. Static, so that its values are intact when
// the library's error function jumps back to the recovery point.
struct CaptureState {
  std::FILE* file;
  png_structp png;
  png_infop info;
  FrameView frame;
  int32_t rowsInverted;
};

CaptureState Capture;
uint8_t* RowBuffer = nullptr;
std::jmp_buf Recovery;

png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
  if (size > UINT32_MAX) return nullptr;
  return BlockAlloc(static_cast<uint32_t>(size));
}

void PngFree(png_structp, png_voidp address) {
  BlockFree(address);
}

// Every failure is silent; libpng's own handlers would print.
[[noreturn]] void PngError(png_structp, png_const_charp) {
  std::longjmp(Recovery, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// False when the application could not be held still: then nothing is read.
bool WriteImageRows() {
  sceDisplayWaitVblankStart();
  sceDisplayGetFrameBuf(&Capture.frame.address, &Capture.frame.bufferWidth,
                        &Capture.frame.pixelFormat, kDisplaySyncNextFrame);
  // A thread left running would draw into the shot.
  if (!FreezeThreads()) return false;
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    GrabFrameRow(Capture.frame, row, RowBuffer);
    Capture.rowsInverted = row + 1;
    png_write_row(Capture.png, RowBuffer);
  }
  RestoreFrameRows(Capture.frame, Capture.rowsInverted);
  Capture.rowsInverted = 0;
  ThawThreads();
  BlockFree(RowBuffer);
  RowBuffer = nullptr;
  png_write_end(Capture.png, nullptr);
  return true;
}

// After a library error: undo as far as the capture had come.
void AbandonCapture() {
  RestoreFrameRows(Capture.frame, Capture.rowsInverted);
  Capture.rowsInverted = 0;
  ThawThreads();
  BlockFree(RowBuffer);
  RowBuffer = nullptr;
  png_destroy_write_struct(&Capture.png, &Capture.info);
}

// Encodes the frame into the open stream; true when the image is complete.
bool EncodeImage() {
  if (setjmp(Recovery) != 0) {
    AbandonCapture();
    return false;
  }
  Capture.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                          nullptr, PngAlloc, PngFree);
  if (!Capture.png) return false;
  Capture.info = png_create_info_struct(Capture.png);
  if (!Capture.info) {
    png_destroy_write_struct(&Capture.png, nullptr);
    return false;
  }
  png_init_io(Capture.png, Capture.file);
  WritePngHeader(Capture.png, Capture.info);

  // Without a row buffer the frame is neither read nor frozen.
  RowBuffer = static_cast<uint8_t*>(BlockAlloc(kRowBufferSize));
  bool wroteImage = RowBuffer != nullptr && WriteImageRows();
  BlockFree(RowBuffer);  // still held when the freeze refused
  RowBuffer = nullptr;
  png_destroy_write_struct(&Capture.png, &Capture.info);
  return wroteImage;
}

}  // namespace

void CaptureScreen(const char* path) {
  char temporary[kCapturePathSize];
  if (!ShotTemporaryPath(path, temporary)) return;
  Capture = CaptureState{};
  RowBuffer = nullptr;
  Capture.file = OpenDeviceStream(temporary, "wb");
  if (!Capture.file) return;
  bool complete = EncodeImage();
  // The last buffered bytes go out on close; a short write there truncates.
  complete = std::fclose(Capture.file) == 0 && complete;
  PublishShotFile(complete, temporary, path);
}
