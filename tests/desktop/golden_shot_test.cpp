// Golden scenarios: the PNG a run writes, checked byte for byte against an
// independent conversion of the frame the same run dumped.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

// A dumped frame holds this many rows of bufferWidth words each.
constexpr int kHeight = 272;

std::vector<fs::path> PngFilesBelow(const fs::path& folder) {
  std::vector<fs::path> found;
  // The recursive iterator would throw on a missing folder. An empty list lets the caller's count
  // report that no shot was written.
  if (!fs::exists(folder)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file() && entry.path().extension() == ".png")
      found.push_back(entry.path());
  }
  return found;
}

// A failed ASSERT here returns from this helper alone, so the caller still goes on to its own
// checks.
void ExpectShotLayout(const PngFile& png) {
  ASSERT_TRUE(png.valid);
  EXPECT_EQ(png.width, 480u);
  EXPECT_EQ(png.height, 272u);
  EXPECT_EQ(png.bitDepth, 8);
  // Colour type 2 is RGB without alpha, so each pixel takes three bytes, which FirstDifference
  // counts on.
  EXPECT_EQ(png.colourType, 2);
  EXPECT_EQ(png.interlace, 0);
  // Guards front and back below, which need a chunk to look at.
  ASSERT_GE(png.chunks.size(), 3u);
  EXPECT_EQ(png.chunks.front(), "IHDR");
  EXPECT_EQ(png.chunks.back(), "IEND");
  for (size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT") << i;
}

// Where the first differing pixel is, so that a failure tells what went wrong.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                            const std::vector<uint32_t>& words, int bufferWidth) {
  // Comes first because the loop uses one index for both buffers.
  if (got.size() != want.size())
    return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] == want[i]) continue;
    // Byte 1445 belongs to pixel 481, which is row 1, column 1. In a buffer 512 words wide its
    // word is number 513, since the words past column 479 are in the dump but not in the shot.
    const size_t pixel = i / 3, row = pixel / 480, column = pixel % 480;
    char text[160];
    std::snprintf(text, sizeof text, "row %zu column %zu word 0x%X: got %u %u %u, want %u %u %u",
                  row, column, words[row * bufferWidth + column], got[pixel * 3],
                  got[pixel * 3 + 1], got[pixel * 3 + 2], want[pixel * 3], want[pixel * 3 + 1],
                  want[pixel * 3 + 2]);
    return text;
  }
  return "";
}

TEST(DefaultRun, WritesOneShotBelowTheWorkingFoldersMemoryStick) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {});
  ASSERT_EQ(result.status, 0) << result.err;

  const std::vector<fs::path> shots = PngFilesBelow(work.path() / "ms0" / "PSP" / "SCREENSHOT");
  ASSERT_EQ(shots.size(), 1u) << result.out;
  ExpectShotLayout(ReadPng(shots[0]));
  // The name of the shot must stand in the first line of the output, whatever else is printed
  // after it.
  const std::string firstLine = result.out.substr(0, result.out.find('\n'));
  EXPECT_NE(firstLine.find(shots[0].filename().string()), std::string::npos) << firstLine;
}

// bufferWidth is the length of a row in words. At 512 each row ends in 32 words that must not
// reach the picture.
struct FrameLayout {
  int format;
  int bufferWidth;
};

// GoogleTest finds this by its name and parameter type, and prints it in a failure in place of the
// raw bytes.
void PrintTo(const FrameLayout& layout, std::ostream* os) {
  *os << "format " << layout.format << ", width " << layout.bufferWidth;
}

class ShotPixels : public testing::TestWithParam<FrameLayout> {};

TEST_P(ShotPixels, AreTheConversionOfTheFrameWords) {
  const FrameLayout layout = GetParam();
  test_support::TempDir work;
  const nlohmann::json report =
      RunSimJson(work.path(), {"--format", std::to_string(layout.format), "--stride",
                               std::to_string(layout.bufferWidth), "--dump-frame", "frame.raw"});
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  const std::vector<uint32_t> words = ReadFrameWords(work.path() / "frame.raw", layout.format);
  // Must hold before any word is looked up by row and column: 512 x 272 gives 139264 words.
  ASSERT_EQ(words.size(), static_cast<size_t>(layout.bufferWidth) * kHeight);

  const PngFile png = ReadPng(report["shots"][0]["file"].get<std::string>());
  ExpectShotLayout(png);
  const std::vector<uint8_t> want = ExpectedRgb(words, layout.format, layout.bufferWidth);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print the vectors, 391680 bytes
  // each. The message names the first wrong pixel in their place.
  EXPECT_TRUE(png.rgb == want) << FirstDifference(png.rgb, want, words, layout.bufferWidth);
}

// The generated names, such as Format0Width480, hold just letters and digits, as GoogleTest test
// names require, and must differ from each other.
INSTANTIATE_TEST_SUITE_P(EveryFormatAndWidth, ShotPixels,
                         testing::Values(FrameLayout{0, 480}, FrameLayout{0, 512},
                                         FrameLayout{1, 480}, FrameLayout{1, 512},
                                         FrameLayout{2, 480}, FrameLayout{2, 512},
                                         FrameLayout{3, 480}, FrameLayout{3, 512}),
                         [](const testing::TestParamInfo<FrameLayout>& tested) {
                           return "Format" + std::to_string(tested.param.format) + "Width" +
                                  std::to_string(tested.param.bufferWidth);
                         });

}  // namespace
}  // namespace desktop_test
