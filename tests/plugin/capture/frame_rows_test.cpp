// Row conversion straight on frame memory: every word of every format gives
// its bytes, the visible pixels are complemented as they are read and put back
// by the restore, and nothing outside the row or the RGB buffer is written.
#include "capture/frame_rows.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pixel_formats.h"

namespace {

constexpr int32_t kWidth = 480;
constexpr int32_t kHeight = 272;

// A frame in memory as the display holds it: bufferWidth x 272 words of 2 or
// 4 bytes. Its words are set so that a 16-bit format sees every value.
struct FrameMemory {
  FrameMemory(int32_t pixelFormat, int32_t width)
      : format(pixelFormat), bufferWidth(width), bytesPerPixel(pixelFormat == 3 ? 4 : 2) {
    bytes.resize(static_cast<size_t>(bufferWidth) * kHeight * bytesPerPixel);
    uint32_t state = 5;
    for (int32_t r = 0; r < kHeight; ++r) {
      for (int32_t c = 0; c < bufferWidth; ++c) {
        state = state * 1664525u + 1013904223u;
        uint32_t word = format == 3 ? state : static_cast<uint32_t>(r * kWidth + c) & 0xFFFF;
        Set(r, c, word);
      }
    }
  }

  uint32_t Get(int32_t r, int32_t c) const {
    uint32_t word = 0;
    std::memcpy(&word, &bytes[Offset(r, c)], bytesPerPixel);
    return word;
  }
  void Set(int32_t r, int32_t c, uint32_t word) {
    std::memcpy(&bytes[Offset(r, c)], &word, bytesPerPixel);
  }
  size_t Offset(int32_t r, int32_t c) const {
    return (static_cast<size_t>(r) * bufferWidth + c) * bytesPerPixel;
  }
  uint32_t Complement(uint32_t word) const { return format == 3 ? ~word : ~word & 0xFFFF; }
  FrameView View() { return FrameView{bytes.data(), bufferWidth, format}; }

  int32_t format;
  int32_t bufferWidth;
  int32_t bytesPerPixel;
  std::vector<uint8_t> bytes;
};

// The bytes a word stands for, by division rather than shifts.
std::array<uint8_t, 3> Expected(int32_t format, uint32_t word) {
  static const uint32_t kBelow[4][3] = {
      {1, 32, 2048}, {1, 32, 1024}, {1, 16, 256}, {1, 256, 65536}};
  static const uint32_t kSpan[4][3] = {{32, 64, 32}, {32, 32, 32}, {16, 16, 16}, {256, 256, 256}};
  std::array<uint8_t, 3> rgb{};
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<uint8_t>((word / kBelow[format][i]) % kSpan[format][i] *
                                  (256 / kSpan[format][i]));
  return rgb;
}

struct RowCase {
  int32_t format;
  int32_t bufferWidth;  // odd widths put every other 16-bit row at an odd half-word
};

// One process runs them all, the format changing from case to case, as
// captures of different launches would.
const RowCase kCases[] = {{0, 480}, {1, 481}, {2, 480}, {3, 481}, {0, 481},
                          {2, 481}, {1, 480}, {3, 480}, {0, 512}};

TEST(FrameRowsTest, EveryWordConvertedComplementedAndRestored) {
  for (const RowCase& rowCase : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "format " << rowCase.format << ", width " << rowCase.bufferWidth);
    FrameMemory frame(rowCase.format, rowCase.bufferWidth);
    const FrameMemory original = frame;
    FrameView view = frame.View();
    std::vector<uint8_t> rgb(kWidth * kRgbBytesPerPixel);  // exact: a byte past it is caught
    for (int32_t r = 0; r < kHeight; ++r) {
      GrabAndInvertFrameRow(view, r, rgb.data());
      for (int32_t c = 0; c < kWidth; ++c) {
        std::array<uint8_t, 3> want = Expected(rowCase.format, original.Get(r, c));
        ASSERT_EQ(0, std::memcmp(&rgb[c * 3], want.data(), 3)) << "row " << r << " column " << c;
      }
      for (int32_t c = 0; c < rowCase.bufferWidth; ++c) {
        uint32_t was = original.Get(r, c);
        ASSERT_EQ(frame.Get(r, c), c < kWidth ? frame.Complement(was) : was)
            << "row " << r << " column " << c;
      }
    }
    for (int32_t r = 0; r < kHeight; ++r)
      for (int32_t c = kWidth; c < rowCase.bufferWidth; ++c)
        ASSERT_EQ(frame.Get(r, c), original.Get(r, c)) << "row " << r << " column " << c;
    RestoreFrameRows(view, kHeight);
    EXPECT_EQ(frame.bytes, original.bytes);
  }
}

TEST(FrameRowsTest, RestoreTouchesOnlyTheRowsGiven) {
  FrameMemory frame(1, 481);
  const FrameMemory original = frame;
  std::vector<uint8_t> rgb(kWidth * kRgbBytesPerPixel);
  FrameView view = frame.View();
  for (int32_t r = 0; r < 100; ++r) GrabAndInvertFrameRow(view, r, rgb.data());
  RestoreFrameRows(view, 100);
  EXPECT_EQ(frame.bytes, original.bytes);
}

TEST(FrameRowsTest, UnknownFormatGivesBlackAndLeavesTheFrame) {
  for (int32_t format : {-1, kPixelFormatCount, kPixelFormatCount + 3, 0x7FFFFFFF}) {
    SCOPED_TRACE(format);
    std::vector<uint32_t> frame(512 * 272, 0x12345678u);
    std::vector<uint32_t> original = frame;
    FrameView view{frame.data(), 512, format};
    std::vector<uint8_t> rgb(480 * 3, 0xCD);
    for (int32_t row = 0; row < 272; ++row) {
      GrabAndInvertFrameRow(view, row, rgb.data());
      ASSERT_EQ(rgb, std::vector<uint8_t>(480 * 3, 0)) << row;
    }
    RestoreFrameRows(view, 272);
    EXPECT_EQ(frame, original);
  }
}

}  // namespace
