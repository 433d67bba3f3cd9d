// The memory a quick capture needs, all of it taken before the frame is
// touched, from partitions the running application does not allocate from:
// the frame's copy as RGB rows, and an arena that serves every block libpng
// and zlib ask for while they encode that copy.
#pragma once

#include <cstdint>

#include "capture/png_image.h"
#include "platform/display.h"

constexpr uint32_t kFrameCopyBytes = kDisplayHeight * kImageRowBytes;

// What libpng and zlib ask for at the shots' settings on the 64-bit host, the
// larger of the two builds: 12 blocks of 283,684 bytes, each rounded up to 8
// bytes and given an 8-byte header in the arena. The handheld's build asks
// for 1,072 bytes less.
constexpr uint32_t kEncoderArenaBytes = 283808;

// Takes the copy and the arena; 1 when both are held. When either cannot be
// had, whatever was taken is given back and nothing is held.
int32_t ReserveCapture();

// Gives both back; nothing else is held for the capture afterwards.
void ReleaseCapture();

// The copy's first row, kFrameCopyBytes in all; null while nothing is held.
uint8_t* ReservedFrame();

// A block of the arena, 8-byte aligned; null when it has no room left.
void* ReservedAlloc(uint32_t size);

// Gives a block back to the arena; only the newest block's room is reused
// before the arena itself is released.
void ReservedFree(void* address);
