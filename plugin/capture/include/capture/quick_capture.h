// The quick capture: with every byte it needs reserved first, the frame is
// copied while the application is held still, and the PNG is encoded from
// the copy on "PNGThread", below every application thread, while the game
// goes on. The watcher takes one shot at a time and follows the encode.
#pragma once

#include <cstdint>

constexpr const char* kPngThreadName = "PNGThread";

// Creates "PNGThread", reserves the copy (sized for the frame's format as it
// stands) and the encoder's memory, copies the frame's words with the
// application held still and starts the encode of the PNG at path. With
// flash 1 the frame is shown inverted for one scan-out before the game goes
// on. 1 when the encode runs; 0 when any of it could not be had (or the
// frame changed to a format of more bytes before the copy), with nothing
// left held or created: the caller then takes the held path.
int32_t QuickCaptureScreen(const char* path, int32_t flash);

// The longest a quick shot's encode runs behind the game, from its trigger.
// A game that leaves the encoder no processor time would hold its memory for
// ever: after this the rest is encoded with the game held still, as the held
// path would have held it for the whole encode.
constexpr uint32_t kEncodeBoundUs = 2000000;
// The longest the game is held at a time for that: the encoder not done by
// then, the game goes on and the next poll holds it again.
constexpr uint32_t kHeldFinishBoundUs = 500000;

// 1 from a QuickCaptureScreen that gave 1 until FollowQuickCapture gave 1.
int32_t QuickCaptureRunning();

// Called at every poll, sinceTriggerUs after the shot's trigger. 1 once, at
// the poll that finds the encode's file closed and its memory released: the
// capture is then over. Past kEncodeBoundUs an encode still running is
// finished with the game held, for kHeldFinishBoundUs at most per call.
int32_t FollowQuickCapture(uint32_t sinceTriggerUs);

// Entry of "PNGThread": encodes the copy, gives the memory back, marks the
// encode done, and ends by deleting itself.
int32_t PngThreadMain(uint32_t argLength, void* argp);
