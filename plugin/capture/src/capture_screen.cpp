// The held shot: the frame is read in place while the application is held
// still, each row converted and handed to the encoder at once, then put back.
#include "capture/capture_screen.h"

#include "base/partition_blocks.h"
#include "capture/frame_rows.h"
#include "capture/png_image.h"
#include "capture/thread_freeze.h"
#include "platform/display.h"

namespace {

constexpr uint32_t kRowBufferSize = kImageRowBytes;

// What the held shot holds so far, put back at its end however it ends.
struct CaptureState {
  FrameView frame;
  int32_t rowsInverted;
};

CaptureState Capture;
uint8_t* RowBuffer = nullptr;

png_voidp PngAlloc(png_structp, png_alloc_size_t size) {
  if (size > UINT32_MAX) return nullptr;
  return BlockAlloc(static_cast<uint32_t>(size));
}

void PngFree(png_structp, png_voidp address) {
  BlockFree(address);
}

// False when the application could not be held still: then nothing is read.
// The part read is put back also when a row fails.
bool WriteImageRows() {
  sceDisplayWaitVblankStart();
  sceDisplayGetFrameBuf(&Capture.frame.address, &Capture.frame.bufferWidth,
                        &Capture.frame.pixelFormat, kDisplaySyncNextFrame);
  // A thread left running would draw into the shot.
  if (!FreezeThreads()) return false;
  bool whole = true;
  for (int32_t row = 0; row < kDisplayHeight && whole; ++row) {
    GrabAndInvertFrameRow(Capture.frame, row, RowBuffer);
    Capture.rowsInverted = row + 1;
    whole = WriteShotRow(RowBuffer) == 1;
  }
  RestoreFrameRows(Capture.frame, Capture.rowsInverted);
  Capture.rowsInverted = 0;
  ThawThreads();
  return whole;
}

}  // namespace

void CaptureScreen(const char* path) {
  Capture = CaptureState{};
  if (!BeginShotPng(path, PngAlloc, PngFree)) return;
  // Without a row buffer the frame is neither read nor frozen.
  RowBuffer = static_cast<uint8_t*>(BlockAlloc(kRowBufferSize));
  bool whole = RowBuffer != nullptr && WriteImageRows();
  BlockFree(RowBuffer);
  RowBuffer = nullptr;
  FinishShotPng(whole ? 1 : 0);
}
