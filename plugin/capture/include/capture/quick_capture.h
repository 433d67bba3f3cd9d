// The quick capture: with every byte it needs reserved first, the frame is
// copied while the application is held still, and the PNG is encoded from
// the copy on "PNGThread", below every application thread, while the game
// goes on. The watcher takes one shot at a time and follows the encode.
#pragma once

#include <cstdint>

constexpr const char* kPngThreadName = "PNGThread";

// Creates "PNGThread", reserves the copy and the encoder's memory, copies the
// frame with the application held still and starts the encode of the PNG at
// path. 1 when the encode runs; 0 when any of it could not be had, with
// nothing left held or created: the caller then takes the held path.
int32_t QuickCaptureScreen(const char* path);

// 1 from a QuickCaptureScreen that gave 1 until EndQuickCapture gave 1.
int32_t QuickCaptureRunning();

// 1 once the encode has closed its file and released its memory, and the
// capture is over; 0 while it still runs.
int32_t EndQuickCapture();

// Holds the application still, the encoder left running, until the capture
// is over: for a game that leaves the encoder no processor time. 1 when it
// is over; 0 when the application could not be held, nothing waited for.
int32_t FinishQuickCaptureHeld();

// Entry of "PNGThread": encodes the copy, gives the memory back, marks the
// encode done, and ends by deleting itself.
int32_t PngThreadMain(uint32_t argLength, void* argp);
