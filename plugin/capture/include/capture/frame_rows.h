// The displayed frame read row by row in place: each pixel is converted to
// RGB and complemented in the frame as it is read, and complemented back
// later; or its words copied as they are, and converted from the copy.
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

// As GrabAndInvertFrameRow, the frame left as it is.
void ConvertFrameRow(const FrameView& frame, int32_t row, uint8_t* rgb);

// The bytes of a copy of the visible rows' words in pixelFormat: 272 rows of
// 480 pixels; 0 for a format that does not exist.
uint32_t FrameCopyBytes(int32_t pixelFormat);

// Copies the visible rows' words into words (FrameCopyBytes of the frame's
// format) and returns the copy as a frame of buffer width 480. An unreadable
// frame copies nothing, and its copy reads as black.
FrameView CopyFrameWords(const FrameView& frame, uint8_t* words);

// As CopyFrameWords, in the same pass, and leaves those words complemented in
// the frame: the shot's sign, put right by PutFrameWordsBack.
FrameView CopyAndInvertFrameWords(const FrameView& frame, uint8_t* words);

// Writes a copy's words back into the frame's visible rows; nothing when the
// copy is empty or of another format.
void PutFrameWordsBack(const FrameView& copy, const FrameView& frame);
