// The quick capture's steps: its thread and memory first, sized for the
// frame's format, then the copy of the frame's words with the application
// held still (and the frame shown inverted once, the player's sign of a
// shot), then the conversion and encode behind the game.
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
  FrameView copy;  // the copied words, read as a frame by the encoder
  char path[kCapturePathSize];
};

QuickShot Quick = {kQuickIdle, -1, {nullptr, 0, 0}, ""};

// The frame's format as it stands; the copy is sized for it.
int32_t FormatShown() {
  FrameView frame{};
  sceDisplayGetFrameBuf(&frame.address, &frame.bufferWidth, &frame.pixelFormat,
                        kDisplaySyncNextFrame);
  return frame.pixelFormat;
}

// The copy, and with the flash the player's sign of a shot: the frame
// inverted in the same pass, right after a blank, so that the whole next
// scan-out shows it, then its words put back as soon as it is over.
FrameView TakeCopy(const FrameView& frame, int32_t flash) {
  if (!flash) return CopyFrameWords(frame, ReservedFrame());
  FrameView copy = CopyAndInvertFrameWords(frame, ReservedFrame());
  sceDisplayWaitVblankStart();
  PutFrameWordsBack(copy, frame);
  return copy;
}

// False when the application could not be held still, or when the frame's
// format changed since the reservation to one whose copy is larger: then
// nothing is read.
bool CopyFrame(uint32_t copyBytes, int32_t flash) {
  FrameView frame{};
  sceDisplayWaitVblankStart();
  sceDisplayGetFrameBuf(&frame.address, &frame.bufferWidth, &frame.pixelFormat,
                        kDisplaySyncNextFrame);
  // The encoder, made and not started, is no thread of the game's.
  if (!FreezeThreadsBeside(Quick.thread, kListInReservation)) return false;
  bool fits = FrameCopyBytes(frame.pixelFormat) <= copyBytes;
  if (fits) Quick.copy = TakeCopy(frame, flash);
  ThawThreads();
  return fits;
}

// Thread and memory, every byte before the frame is touched; 0 with neither.
int32_t ReserveQuickCapture(uint32_t copyBytes) {
  Quick.thread = sceKernelCreateThread(kPngThreadName, PngThreadMain, kPngThreadPriority,
                                       kPngThreadStackSize, 0, nullptr);
  if (Quick.thread < 0) return 0;
  if (ReserveCapture(copyBytes) == 1) return 1;
  sceKernelDeleteThread(Quick.thread);
  return 0;
}

// Holds the application still, the encoder left running, for a game that
// leaves it no processor time; the game goes on after kHeldFinishBoundUs at
// most, and the next poll tries again. Not holding every thread, the wait
// could last for ever: then nothing is waited for.
void FinishHeld() {
  if (!FreezeThreadsBeside(Quick.thread, kListInReservation)) return;
  for (uint32_t waited = 0; Quick.stage != kQuickEncoded && waited < kHeldFinishBoundUs;
       waited += kHeldFinishStepUs)
    sceKernelDelayThread(kHeldFinishStepUs);
  ThawThreads();
}

}  // namespace

int32_t PngThreadMain(uint32_t, void*) {
  WriteCopiedFrame(Quick.copy, Quick.path);
  ReleaseCapture();
  Quick.stage = kQuickEncoded;
  // A thread that returns stays, dormant, with its stack: this one goes whole.
  sceKernelExitDeleteThread(0);
  return 0;
}

int32_t QuickCaptureScreen(const char* path, int32_t flash) {
  Quick.path[0] = '\0';
  if (TextAppend(Quick.path, sizeof Quick.path, path) != 1) return 0;
  uint32_t copyBytes = FrameCopyBytes(FormatShown());
  if (ReserveQuickCapture(copyBytes) == 0) return 0;
  if (CopyFrame(copyBytes, flash)) {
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
