// One screenshot: the displayed frame as a 480 x 272 RGB PNG at path.
#pragma once

#include <cstdint>

// The longest path of a capture's file, its terminator included: the shot's
// path and the suffix of its temporary name.
constexpr uint32_t kCapturePathSize = 128;

// Writes the PNG beside path under a temporary name and renames it to path
// once complete, replacing a file of that name. A capture that fails leaves
// nothing, and an earlier file of the name as it was.
void CaptureScreen(const char* path);
