// Pixel conversion by plain shifts: the low bits of each output byte stay 0.
// The loops run while the game is held still, so the format is settled per
// row and nothing but the pixel itself is done per column.
#include "capture/frame_rows.h"

#include <cstring>

#include "platform/display.h"

namespace {

// Red is in the low bits: 0x9B26 holds 6, 25 and 19 and gives 48, 100 and 152. Full white gives
// 0xF8, 0xFC, 0xF8, not 0xFF.
inline void Put565(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((w >> 5) & 0x3F) << 2);
  out[2] = static_cast<uint8_t>(((w >> 11) & 0x1F) << 3);
}

// Bit 15 is not colour and is dropped.
inline void Put5551(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3);
  out[2] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3);
}

inline void Put4444(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0x0F) << 4);
  out[1] = static_cast<uint8_t>(((w >> 4) & 0x0F) << 4);
  out[2] = static_cast<uint8_t>(((w >> 8) & 0x0F) << 4);
}

inline void Put8888(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>(w);
  out[1] = static_cast<uint8_t>(w >> 8);
  out[2] = static_cast<uint8_t>(w >> 16);
}

// Put is a template argument, so the compiler can inline it into the loop. Each pixel is converted
// from its original value and left complemented in the frame, which needs no saved copy: 0x9B26
// becomes 0x64D9, and a second complement brings it back.
template <typename Word, void (*Put)(uint32_t, uint8_t*)>
void GrabWords(Word* pixels, uint8_t* rgb) {
  for (int32_t column = 0; column < kDisplayWidth; ++column) {
    Word word = pixels[column];
    // ~ widens a 16-bit word to int; the cast keeps only its own bits.
    pixels[column] = static_cast<Word>(~word);
    Put(word, rgb);
    rgb += kRgbBytesPerPixel;
  }
}

template <typename Word>
void ComplementWords(Word* pixels) {
  for (int32_t column = 0; column < kDisplayWidth; ++column)
    pixels[column] = static_cast<Word>(~pixels[column]);
}

// The range test relies on 565 having the lowest format number and 8888 the highest.
bool IsReadable(const FrameView& frame) {
  return frame.address != nullptr && frame.pixelFormat >= kPixelFormat565 &&
         frame.pixelFormat <= kPixelFormat8888;
}

// bufferWidth counts pixels, not bytes: at a width of 512, row 2 starts 1024 words in, which is
// 2048 bytes for 16-bit words and 4096 for 32-bit ones.
template <typename Word>
Word* RowWords(const FrameView& frame, int32_t row) {
  return static_cast<Word*>(frame.address) + static_cast<intptr_t>(row) * frame.bufferWidth;
}

}  // namespace

void GrabFrameRow(const FrameView& frame, int32_t row, uint8_t* rgb) {
  // An unreadable frame takes the default branch: a black row, with the frame untouched.
  // RestoreFrameRows uses the same test, so it skips just those frames.
  switch (IsReadable(frame) ? frame.pixelFormat : -1) {
    case kPixelFormat565:
      GrabWords<uint16_t, Put565>(RowWords<uint16_t>(frame, row), rgb);
      break;
    case kPixelFormat5551:
      GrabWords<uint16_t, Put5551>(RowWords<uint16_t>(frame, row), rgb);
      break;
    case kPixelFormat4444:
      GrabWords<uint16_t, Put4444>(RowWords<uint16_t>(frame, row), rgb);
      break;
    case kPixelFormat8888:
      GrabWords<uint32_t, Put8888>(RowWords<uint32_t>(frame, row), rgb);
      break;
    default:
      std::memset(rgb, 0, static_cast<size_t>(kDisplayWidth) * kRgbBytesPerPixel);
      break;
  }
}

// rowCount must be the number of rows grabbed from the top and not yet restored. A further call
// with the same count would invert them again, which is why the capture resets its count
// afterwards.
void RestoreFrameRows(const FrameView& frame, int32_t rowCount) {
  if (!IsReadable(frame)) return;
  // The 16-bit formats share one path, since a complement doesn't depend on where the colour
  // fields lie.
  bool wide = frame.pixelFormat == kPixelFormat8888;
  for (int32_t row = 0; row < rowCount; ++row) {
    if (wide)
      ComplementWords(RowWords<uint32_t>(frame, row));
    else
      ComplementWords(RowWords<uint16_t>(frame, row));
  }
}
