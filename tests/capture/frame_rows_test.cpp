// A pixel format outside 0 to 3, which the simulated display cannot show:
// the rows come out black and the frame memory is neither read nor changed.
#include "capture/frame_rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(FrameRowsTest, UnknownFormatGivesBlackAndLeavesTheFrame) {
  for (int32_t format : {-1, 4, 7, 0x7FFFFFFF}) {
    SCOPED_TRACE(format);
    std::vector<uint32_t> frame(512 * 272, 0x12345678u);
    std::vector<uint32_t> original = frame;
    FrameView view{frame.data(), 512, format};
    std::vector<uint8_t> rgb(480 * 3, 0xCD);
    for (int32_t row = 0; row < 272; ++row) {
      GrabFrameRow(view, row, rgb.data());
      ASSERT_EQ(rgb, std::vector<uint8_t>(480 * 3, 0)) << row;
    }
    RestoreFrameRows(view, 272);
    EXPECT_EQ(frame, original);
  }
}

}  // namespace
