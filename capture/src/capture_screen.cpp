// One screenshot: the frame is read in place while the application is held
// still, each row converted and handed to libpng at once, then put back.
#include "capture/capture_screen.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "base/partition_blocks.h"
#include "capture/frame_rows.h"
#include "capture/thread_freeze.h"
#include "platform/display.h"
#include "platform/io.h"
#include "platform/stream.h"

namespace {

constexpr uint32_t kRowBufferSize = kDisplayWidth * kRgbBytesPerPixel;
constexpr int32_t kBitDepth = 8;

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

void WriteImageRows() {
  sceDisplayWaitVblankStart();
  sceDisplayGetFrameBuf(&Capture.frame.address, &Capture.frame.bufferWidth,
                        &Capture.frame.pixelFormat, kDisplaySyncNextFrame);
  FreezeThreads();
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
}

// After a library error: undo as far as the capture had come. A truncated PNG
// must not pass for a shot, and removing it gives the space back.
void AbandonCapture(const char* path) {
  RestoreFrameRows(Capture.frame, Capture.rowsInverted);
  Capture.rowsInverted = 0;
  ThawThreads();
  BlockFree(RowBuffer);
  RowBuffer = nullptr;
  bool begun = Capture.png != nullptr;
  png_destroy_write_struct(&Capture.png, &Capture.info);
  std::fclose(Capture.file);
  if (begun) sceIoRemove(path);
}

}  // namespace

void CaptureScreen(const char* path) {
  Capture = CaptureState{};
  RowBuffer = nullptr;
  Capture.file = OpenDeviceStream(path, "wb");
  if (!Capture.file) return;
  if (setjmp(Recovery) != 0) {
    AbandonCapture(path);
    return;
  }

  Capture.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning,
                                          nullptr, PngAlloc, PngFree);
  if (!Capture.png) {
    std::fclose(Capture.file);
    return;
  }
  Capture.info = png_create_info_struct(Capture.png);
  if (!Capture.info) {
    png_destroy_write_struct(&Capture.png, nullptr);
    std::fclose(Capture.file);
    return;
  }
  png_init_io(Capture.png, Capture.file);
  png_set_IHDR(Capture.png, Capture.info, kDisplayWidth, kDisplayHeight, kBitDepth,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(Capture.png, Capture.info);

  // Without a row buffer the header alone stays in the file, as it was begun.
  RowBuffer = static_cast<uint8_t*>(BlockAlloc(kRowBufferSize));
  bool wroteImage = RowBuffer != nullptr;
  if (wroteImage) WriteImageRows();
  png_destroy_write_struct(&Capture.png, &Capture.info);
  // The last buffered bytes go out on close; a short write there truncates.
  if (std::fclose(Capture.file) != 0 && wroteImage) sceIoRemove(path);
}
