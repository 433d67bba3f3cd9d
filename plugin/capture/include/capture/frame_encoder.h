// The quick capture's encode: the copied frame's words converted row by row
// and written as the shot's PNG, with every block libpng and zlib ask for
// taken from the reservation.
#pragma once

#include <cstdint>

#include "capture/frame_rows.h"

// Writes copy (the frame's words, buffer width 480) as the PNG at path,
// through its temporary name exactly as CaptureScreen does: a whole PNG of
// the shot's name, or nothing new on the stick.
void WriteCopiedFrame(const FrameView& copy, const char* path);
