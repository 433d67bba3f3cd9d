// The displayed frame read row by row in place: each pixel is converted to
// RGB and complemented in the frame as it is read, and complemented back later.
#pragma once

#include <cstdint>

// The frame as the display reports it; a null address means nothing is shown.
struct FrameView {
  void* address;
  int32_t bufferWidth;
  int32_t pixelFormat;
};

constexpr int32_t kRgbBytesPerPixel = 3;

// Converts row of the frame into rgb (480 pixels x 3 bytes) and complements
// those pixels in the frame. An unreadable frame gives black and is left alone.
void GrabAndInvertFrameRow(const FrameView& frame, int32_t row, uint8_t* rgb);

// Complements the first rowCount rows (480 pixels each) once more.
void RestoreFrameRows(const FrameView& frame, int32_t rowCount);
