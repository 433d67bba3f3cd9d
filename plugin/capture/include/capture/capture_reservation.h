// The memory a quick capture needs, all of it taken before the frame is
// touched, from partitions the running application does not allocate from:
// the copy of the frame's words, and an arena that serves the encoder's row
// and every block libpng and zlib ask for while they encode that copy.
#pragma once

#include <cstdint>

#include "capture/png_image.h"
#include "platform/display.h"

// What libpng and zlib ask for at the shots' settings on the 64-bit host, the
// larger of the two builds: 12 blocks of 283,684 bytes, each rounded up to 8
// bytes and given an 8-byte header in the arena. The handheld's build asks
// for 1,072 bytes less.
constexpr uint32_t kEncoderBlocksBytes = 283808;
// Room beyond that for the encoder's row, another release's larger blocks and
// the freeze's lists of more than 64 threads; a block that still does not fit
// is taken apart.
constexpr uint32_t kEncoderArenaRoom = 16384;
constexpr uint32_t kEncoderArenaBytes = kEncoderBlocksBytes + kEncoderArenaRoom;

// Takes a copy of copyBytes and the arena; 1 when both are held. When either
// cannot be had, whatever was taken is given back and nothing is held.
int32_t ReserveCapture(uint32_t copyBytes);

// Gives both back; nothing else is held for the capture afterwards.
void ReleaseCapture();

// The copy's first byte; null while nothing is held.
uint8_t* ReservedFrame();

// A block of the arena, 8-byte aligned; one taken from the partitions apart
// from the application when the arena has no room left; null when neither
// can be had, or nothing is reserved.
void* ReservedAlloc(uint32_t size);

// Gives a block back to the arena, or to its partition; only the newest
// arena block's room is reused before the arena itself is released.
void ReservedFree(void* address);
