// Display services. The display scans out a frame of 480 x 272 pixels from
// video memory at 59.94 frames per second.
#pragma once

#include <cstdint>

constexpr int32_t kDisplayWidth = 480;
constexpr int32_t kDisplayHeight = 272;

// Pixel formats. Formats 0 to 2 are 16-bit words, format 3 a 32-bit word.
constexpr int32_t kPixelFormat565 = 0;
constexpr int32_t kPixelFormat5551 = 1;
constexpr int32_t kPixelFormat4444 = 2;
constexpr int32_t kPixelFormat8888 = 3;

constexpr int32_t kDisplaySyncNextFrame = 1;  // query the buffer shown from the next frame

extern "C" {

// Waits for the start of the next vertical blank.
int32_t sceDisplayWaitVblankStart(void);
// Gives the frame address (null when nothing is shown), the buffer width in
// pixels and the pixel format.
int32_t sceDisplayGetFrameBuf(void** address, int32_t* bufferWidth, int32_t* pixelFormat,
                              int32_t sync);

}  // extern "C"
