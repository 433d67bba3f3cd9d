// The frame around a capture: the bits are back as they were, nothing past
// the visible columns is touched, and the pictures the command puts in the
// frame hold what they should.
#include <gtest/gtest.h>
#include <png.h>

#include <random>
#include <set>

#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 480;
constexpr int kHeight = 272;

// The pixel format, 0 to 3, and the length of a buffer row in pixels. The row is at least kWidth
// long; what lies beyond column 479 is never displayed but still belongs to the frame.
struct FrameLayout {
  int format;
  int bufferWidth;
};

// GoogleTest finds this by its name and the argument's type, and prints a failing parameter with
// it instead of its raw bytes.
void PrintTo(const FrameLayout& layout, std::ostream* os) {
  *os << "format " << layout.format << ", width " << layout.bufferWidth;
}

std::vector<std::string> LayoutArgs(const FrameLayout& layout) {
  return {"--format", std::to_string(layout.format), "--stride",
          std::to_string(layout.bufferWidth)};
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Where the words first differ, and whether that is past the visible columns.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want,
                            int bufferWidth) {
  if (got.size() != want.size()) return "word counts differ: " + std::to_string(got.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    // Words lie row after row, bufferWidth to a row. With a width of 512, word 1000 is row 1,
    // column 488, which is past the 480 visible columns.
    const size_t row = i / bufferWidth, column = i % bufferWidth;
    return "row " + std::to_string(row) + " column " + std::to_string(column) +
           (column >= kWidth ? " (past the visible columns)" : "") + ": got " +
           std::to_string(got[i]) + ", want " + std::to_string(want[i]);
  }
  return "";
}

std::vector<uint32_t> RandomWords(const FrameLayout& layout) {
  // The seed comes from the layout, 3512 for format 3 at width 512, so each layout has its own
  // noise and a failure repeats exactly on the next run.
  std::mt19937 random(static_cast<unsigned>(layout.format * 1000 + layout.bufferWidth));
  // Formats 0 to 2 have 16 bits to a pixel. A higher bit would not survive the trip through the
  // raw file, and the comparison would fail without any capture being at fault.
  const uint32_t mask = layout.format == 3 ? 0xFFFFFFFFu : 0xFFFFu;
  std::vector<uint32_t> words(static_cast<size_t>(layout.bufferWidth) * kHeight);
  for (uint32_t& word : words) word = static_cast<uint32_t>(random()) & mask;
  return words;
}

class CapturedFrame : public testing::TestWithParam<FrameLayout> {};

// Random words set alpha bits, ignored bits and the columns past the display as well, so a capture
// that restores only the visible colours fails here.
TEST_P(CapturedFrame, HoldsEveryBitItHeldBefore) {
  const FrameLayout layout = GetParam();
  test_support::TempDir work;
  const std::vector<uint32_t> before = RandomWords(layout);
  WriteFrameWords(work.path() / "before.raw", before, layout.format);

  // A second and a half of NOTE: captures in a row, each about half a second.
  const nlohmann::json report = RunSimJson(
      work.path(), Joined(LayoutArgs(layout), {"--frame", "before.raw", "--press", "NOTE@1:1.5",
                                               "--dump-frame", "after.raw"}));
  // At least two captures, so that a later one starts from a frame an earlier one has already
  // restored and small losses could add up.
  ASSERT_GE(report["shots"].size(), 2u) << report.dump();
  for (const auto& shot : report["shots"]) EXPECT_TRUE(shot["frame_restored"].get<bool>());
  const std::vector<uint32_t> after = ReadFrameWords(work.path() / "after.raw", layout.format);
  // Compared as a bool because EXPECT_EQ would print both vectors, up to 139264 words each.
  // FirstDifference names the one place that matters.
  EXPECT_TRUE(after == before) << FirstDifference(after, before, layout.bufferWidth);
}

// Here the expected frame is not known in advance. A run without a capture supplies it, and both
// runs must leave the same words behind.
TEST_P(CapturedFrame, OfTheBuiltInPictureEqualsTheUncapturedOne) {
  const FrameLayout layout = GetParam();
  test_support::TempDir work;
  // UP is not the screenshot combination: the same run without a capture.
  const nlohmann::json quiet = RunSimJson(
      work.path(), Joined(LayoutArgs(layout), {"--press", "UP@1", "--dump-frame", "quiet.raw"}));
  EXPECT_EQ(quiet["shots"].size(), 0u);
  const nlohmann::json shot = RunSimJson(
      work.path(), Joined(LayoutArgs(layout), {"--press", "NOTE@1", "--dump-frame", "shot.raw"}));
  EXPECT_EQ(shot["shots"].size(), 1u);

  const std::vector<uint32_t> want = ReadFrameWords(work.path() / "quiet.raw", layout.format);
  const std::vector<uint32_t> got = ReadFrameWords(work.path() / "shot.raw", layout.format);
  // Guards the comparison below: two empty or short dumps would otherwise count as equal.
  ASSERT_EQ(want.size(), static_cast<size_t>(layout.bufferWidth) * kHeight);
  EXPECT_TRUE(got == want) << FirstDifference(got, want, layout.bufferWidth);
}

// With three threads drawing, the final frame has no fixed content to compare with. The test
// therefore relies on the report's own frame_restored for each shot, and on no thread being left
// suspended.
TEST(CapturedFrame, WhileGameThreadsDrawIsHeldStillAndRestored) {
  test_support::TempDir work;
  const nlohmann::json report =
      RunSimJson(work.path(), {"--app", "game", "--game-threads", "3", "--press", "NOTE@1:3"});
  ASSERT_GE(report["shots"].size(), 2u) << report.dump();
  for (const auto& shot : report["shots"]) EXPECT_TRUE(shot["frame_restored"].get<bool>());
  EXPECT_EQ(report["threads_left_suspended"], 0);
}

// Width 480 has no columns past the display and width 512 has 32 of them in each row, so both row
// lengths are covered.
INSTANTIATE_TEST_SUITE_P(Layouts, CapturedFrame,
                         testing::Values(FrameLayout{0, 512}, FrameLayout{1, 480},
                                         FrameLayout{2, 512}, FrameLayout{3, 512},
                                         FrameLayout{3, 480}),
                         [](const testing::TestParamInfo<FrameLayout>& tested) {
                           return "Format" + std::to_string(tested.param.format) + "Width" +
                                  std::to_string(tested.param.bufferWidth);
                         });

// A channel or flag field of a pixel word.
struct Field {
  // Counted from the lowest bit of the word. In format 0 the field {5, 6} covers bits 5 to 10.
  int shift;
  int bits;
};

struct FormatFields {
  int format;
  std::vector<Field> colours;  // every level of each must appear
  std::vector<Field> flags;    // alpha or ignored bits: both states of each bit must appear
};

void PrintTo(const FormatFields& fields, std::ostream* os) {
  *os << "format " << fields.format;
}

class BuiltInPicture : public testing::TestWithParam<FormatFields> {};

TEST_P(BuiltInPicture, ReachesEveryLevelOfEveryFieldAndFillsPastTheVisibleColumns) {
  const FormatFields fields = GetParam();
  // No --stride is passed, so the test depends on the command's default width being 512. The size
  // check below stops the test if that changes, before the index runs past the end.
  constexpr int kBufferWidth = 512;
  test_support::TempDir work;
  RunSimJson(work.path(), {"--format", std::to_string(fields.format), "--press", "UP@1",
                           "--dump-frame", "frame.raw"});
  const std::vector<uint32_t> words = ReadFrameWords(work.path() / "frame.raw", fields.format);
  ASSERT_EQ(words.size(), static_cast<size_t>(kBufferWidth) * kHeight);

  std::vector<std::set<uint32_t>> levels(fields.colours.size());
  std::vector<std::set<uint32_t>> flagStates(fields.flags.size());
  std::set<uint32_t> pastVisible;
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kBufferWidth; ++column) {
      const uint32_t word = words[static_cast<size_t>(row) * kBufferWidth + column];
      // The columns beyond the display are gathered apart, so that they cannot supply a colour
      // level the visible picture lacks.
      if (column >= kWidth) {
        pastVisible.insert(word);
        continue;
      }
      for (size_t f = 0; f < fields.colours.size(); ++f) {
        const Field c = fields.colours[f];
        // For the field {5, 6} the word 0x07E0 gives 0x07E0 >> 5 & 63 = 63, the highest of its 64
        // levels.
        levels[f].insert((word >> c.shift) & ((1u << c.bits) - 1));
      }
      for (size_t f = 0; f < fields.flags.size(); ++f) {
        for (int bit = 0; bit < fields.flags[f].bits; ++bit) {
          flagStates[f].insert((word >> (fields.flags[f].shift + bit) & 1) << bit);
        }
      }
    }
  }
  for (size_t f = 0; f < fields.colours.size(); ++f) {
    EXPECT_EQ(levels[f].size(), 1u << fields.colours[f].bits) << "colour field " << f;
  }
  for (size_t f = 0; f < fields.flags.size(); ++f) {
    // Each bit seen as 0 and as 1: the values {0, 1 << bit} for every bit.
    EXPECT_EQ(flagStates[f].size(), static_cast<size_t>(fields.flags[f].bits) + 1)
        << "flag field " << f;
  }
  // If those columns held a single value, a capture that wrote the same value over them would go
  // unnoticed in the tests that compare frames.
  EXPECT_GT(pastVisible.size(), 1u) << "the columns past 480 hold one value only";
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, BuiltInPicture,
                         testing::Values(FormatFields{0, {{0, 5}, {5, 6}, {11, 5}}, {}},
                                         FormatFields{1, {{0, 5}, {5, 5}, {10, 5}}, {{15, 1}}},
                                         FormatFields{2, {{0, 4}, {4, 4}, {8, 4}}, {{12, 4}}},
                                         FormatFields{3, {{0, 8}, {8, 8}, {16, 8}}, {{24, 8}}}),
                         [](const testing::TestParamInfo<FormatFields>& tested) {
                           return "Format" + std::to_string(tested.param.format);
                         });

// A tiny RGBA picture with telling values; the rest of the frame is padding.
constexpr int kPngColumns = 3;
constexpr int kPngRows = 2;
// In the order red, green, blue, alpha. The alphas 127 and 128 lie on either side of the point
// where format 1's single alpha bit changes, and the green pixel has alpha 0 to show that its
// colour is kept.
constexpr uint8_t kPngPixels[kPngRows][kPngColumns][4] = {
    {{255, 0, 0, 255}, {0, 255, 0, 0}, {0, 0, 255, 128}},
    {{0x12, 0x34, 0x56, 0x78}, {255, 255, 255, 255}, {8, 4, 16, 127}},
};

// Uses libpng's simplified interface: the version must be set before the call, and a row stride of
// 0 means that the rows follow each other without gaps.
void WriteRgbaPng(const fs::path& file, int width, int height, const uint8_t* rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  ASSERT_TRUE(png_image_write_to_file(&image, file.c_str(), 0, rgba, 0, nullptr)) << image.message;
}

struct QuantisedPng {
  int format;
  // Each channel loses its low bits and red goes lowest. For 12 34 56 78 in format 0, red is 0x12
  // >> 3 = 2, green 0x34 >> 2 = 13 and blue 0x56 >> 3 = 10, so the word is 10 << 11 | 13 << 5 | 2
  // = 0x51A2. In format 2 the top four bits of each channel give 0x7531.
  uint32_t words[kPngRows][kPngColumns];  // worked out by hand from kPngPixels
};

void PrintTo(const QuantisedPng& png, std::ostream* os) {
  *os << "format " << png.format;
}

class PngFrame : public testing::TestWithParam<QuantisedPng> {};

TEST_P(PngFrame, IsQuantisedIntoTheFormatAndPaddedWithBlack) {
  const QuantisedPng want = GetParam();
  constexpr int kBufferWidth = 512;
  test_support::TempDir work;
  WriteRgbaPng(work.path() / "tiny.png", kPngColumns, kPngRows, &kPngPixels[0][0][0]);
  // UP takes no screenshot, so the dump shows the frame as the command loaded it.
  RunSimJson(work.path(), {"--frame", "tiny.png", "--format", std::to_string(want.format),
                           "--press", "UP@1", "--dump-frame", "frame.raw"});
  const std::vector<uint32_t> words = ReadFrameWords(work.path() / "frame.raw", want.format);
  ASSERT_EQ(words.size(), static_cast<size_t>(kBufferWidth) * kHeight);
  for (int row = 0; row < kPngRows; ++row) {
    for (int column = 0; column < kPngColumns; ++column) {
      EXPECT_EQ(words[static_cast<size_t>(row) * kBufferWidth + column], want.words[row][column])
          << "row " << row << " column " << column;
    }
  }
  // The whole word is zero, alpha included. The three places are row 0 column 3, row 2 column 0,
  // and the last visible pixel at row 271 column 479.
  EXPECT_EQ(words[kPngColumns], 0u) << "right of the picture";
  EXPECT_EQ(words[static_cast<size_t>(kPngRows) * kBufferWidth], 0u) << "below the picture";
  EXPECT_EQ(words[static_cast<size_t>(kHeight - 1) * kBufferWidth + kWidth - 1], 0u);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, PngFrame,
    testing::Values(QuantisedPng{0, {{0x001F, 0x07E0, 0xF800}, {0x51A2, 0xFFFF, 0x1021}}},
                    QuantisedPng{1, {{0x801F, 0x03E0, 0xFC00}, {0x28C2, 0xFFFF, 0x0801}}},
                    QuantisedPng{2, {{0xF00F, 0x00F0, 0x8F00}, {0x7531, 0xFFFF, 0x7100}}},
                    QuantisedPng{3,
                                 {{0xFF0000FF, 0x0000FF00, 0x80FF0000},
                                  {0x78563412, 0xFFFFFFFF, 0x7F100408}}}),
    [](const testing::TestParamInfo<QuantisedPng>& tested) {
      return "Format" + std::to_string(tested.param.format);
    });

TEST(PngFrame, LargerThanTheDisplayIsCutToItsTopLeft) {
  constexpr int kFormat = 1;
  constexpr int kBufferWidth = 512;
  constexpr int kPngWidth = kWidth + 20;
  constexpr int kPngHeight = kHeight + 20;
  test_support::TempDir work;
  // All 255 is opaque white, which is 0xFFFF in format 1, so one value tells picture from padding.
  const std::vector<uint8_t> white(static_cast<size_t>(kPngWidth) * kPngHeight * 4, 255);
  WriteRgbaPng(work.path() / "big.png", kPngWidth, kPngHeight, white.data());
  RunSimJson(work.path(), {"--frame", "big.png", "--format", std::to_string(kFormat), "--press",
                           "UP@1", "--dump-frame", "frame.raw"});
  const std::vector<uint32_t> words = ReadFrameWords(work.path() / "frame.raw", kFormat);
  ASSERT_EQ(words.size(), static_cast<size_t>(kBufferWidth) * kHeight);
  size_t whitePastVisible = 0;
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kBufferWidth; ++column) {
      const uint32_t word = words[static_cast<size_t>(row) * kBufferWidth + column];
      if (column < kWidth) {
        // ASSERT stops at the first wrong pixel; EXPECT could report as many as 130560 of them.
        ASSERT_EQ(word, 0xFFFFu) << "row " << row << " column " << column;
      } else if (word == 0xFFFFu) {
        ++whitePastVisible;
      }
    }
  }
  // The picture is 500 columns wide, so 20 of them would reach past the display if it were not
  // cut. Single white words may occur there, but not all 32 * 272 = 8704.
  EXPECT_LT(whitePastVisible, static_cast<size_t>(kBufferWidth - kWidth) * kHeight);
}

}  // namespace
}  // namespace desktop_test
