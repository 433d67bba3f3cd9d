// The quick capture's steps: its thread and memory first, then the copy with
// the application held still, then the encode behind the game; the watcher
// ends it once the encoder's file is closed.
#include "capture/quick_capture.h"

#include "base/bounded_text.h"
#include "capture/capture_reservation.h"
#include "capture/capture_screen.h"
#include "capture/frame_encoder.h"
#include "capture/frame_rows.h"
#include "capture/thread_freeze.h"
#include "platform/display.h"
#include "platform/thread.h"

namespace {

// The lowest priority every kernel takes: some refuse a thread below 119,
// kernel thread or not, and a game's threads sit above it (16 to 111).
constexpr int32_t kPngThreadPriority = 119;
constexpr int32_t kPngThreadStackSize = 4096;
// How often a held finish looks whether the encoder is done.
constexpr uint32_t kHeldFinishStepUs = 10000;
static_assert(kHeldFinishBoundUs % kHeldFinishStepUs == 0, "the bound is whole steps");

enum QuickStage : int32_t {
  kQuickIdle = 0,
  kQuickEncoding = 1,  // "PNGThread" runs
  kQuickEncoded = 2,   // its file is closed and the reservation released
};

// Written by the watcher, and by "PNGThread" once, as its last step.
struct QuickShot {
  int32_t stage;
  int32_t thread;
  char path[kCapturePathSize];
};

QuickShot Quick = {kQuickIdle, -1, ""};

// False when the application could not be held still: then nothing is read.
bool CopyFrame(uint8_t* rows) {
  FrameView frame{};
  sceDisplayWaitVblankStart();
  sceDisplayGetFrameBuf(&frame.address, &frame.bufferWidth, &frame.pixelFormat,
                        kDisplaySyncNextFrame);
  if (!FreezeThreads()) return false;
  for (int32_t row = 0; row < kDisplayHeight; ++row)
    GrabAndInvertFrameRow(frame, row, rows + static_cast<uint32_t>(row) * kImageRowBytes);
  RestoreFrameRows(frame, kDisplayHeight);
  ThawThreads();
  return true;
}

// Thread and memory, every byte before the frame is touched; 0 with neither.
int32_t ReserveQuickCapture() {
  Quick.thread = sceKernelCreateThread(kPngThreadName, PngThreadMain, kPngThreadPriority,
                                       kPngThreadStackSize, 0, nullptr);
  if (Quick.thread < 0) return 0;
  if (ReserveCapture() == 1) return 1;
  sceKernelDeleteThread(Quick.thread);
  return 0;
}

// Holds the application still, the encoder left running, for a game that
// leaves it no processor time; the game goes on after kHeldFinishBoundUs at
// most, and the next poll tries again. Not holding every thread, the wait
// could last for ever: then nothing is waited for.
void FinishHeld() {
  if (!FreezeThreadsBeside(Quick.thread)) return;
  for (uint32_t waited = 0; Quick.stage != kQuickEncoded && waited < kHeldFinishBoundUs;
       waited += kHeldFinishStepUs)
    sceKernelDelayThread(kHeldFinishStepUs);
  ThawThreads();
}

}  // namespace

int32_t PngThreadMain(uint32_t, void*) {
  WriteCopiedFrame(ReservedFrame(), Quick.path);
  ReleaseCapture();
  Quick.stage = kQuickEncoded;
  // A thread that returns stays, dormant, with its stack: this one goes whole.
  sceKernelExitDeleteThread(0);
  return 0;
}

int32_t QuickCaptureScreen(const char* path) {
  Quick.path[0] = '\0';
  if (TextAppend(Quick.path, sizeof Quick.path, path) != 1) return 0;
  if (ReserveQuickCapture() == 0) return 0;
  if (CopyFrame(ReservedFrame())) {
    Quick.stage = kQuickEncoding;
    if (sceKernelStartThread(Quick.thread, 0, nullptr) >= 0) return 1;
    Quick.stage = kQuickIdle;
  }
  ReleaseCapture();
  sceKernelDeleteThread(Quick.thread);
  return 0;
}

int32_t QuickCaptureRunning() {
  return Quick.stage != kQuickIdle;
}

int32_t FollowQuickCapture(uint32_t sinceTriggerUs) {
  if (Quick.stage == kQuickIdle) return 0;
  if (Quick.stage != kQuickEncoded && sinceTriggerUs > kEncodeBoundUs) FinishHeld();
  if (Quick.stage != kQuickEncoded) return 0;
  // The encoder deletes itself; all it may still run is that call.
  Quick.stage = kQuickIdle;
  return 1;
}
