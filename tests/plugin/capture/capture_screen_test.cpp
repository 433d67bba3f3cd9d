// The frame grab and PNG writer on the simulated handheld: every pixel of
// every format converted, the frame put back bit for bit, nothing else touched.
#include "capture/capture_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <vector>

#include "base/partition_blocks.h"
#include "capture/thread_freeze.h"
#include "handheld.h"
#include "platform/display.h"
#include "platform/thread.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr const char* kShotPath = "ms0:/shot.png";

class CaptureScreenTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultSettings(); }

  DecodedPng Shot() const { return ReadPng(handheld.Host(kShotPath)); }

  Handheld handheld;
};

void ExpectPngLayout(const DecodedPng& png) {
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, 480u);
  EXPECT_EQ(png.height, 272u);
  EXPECT_EQ(png.bitDepth, 8);
  EXPECT_EQ(png.colourType, 2);
  EXPECT_EQ(png.interlace, 0);
  ASSERT_GE(png.chunks.size(), 3u);
  EXPECT_EQ(png.chunks.front(), "IHDR");
  EXPECT_EQ(png.chunks.back(), "IEND");
  for (size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT") << i;
}

// Compares every pixel with its frame word; reports the first few mismatches.
void ExpectPixelsOf(const DecodedPng& png, const std::vector<uint32_t>& words, int32_t width,
                    int32_t format) {
  int mismatches = 0;
  for (int32_t r = 0; r < kHeight && mismatches < 5; ++r) {
    for (int32_t c = 0; c < kWidth && mismatches < 5; ++c) {
      std::array<uint8_t, 3> want = ExpectedRgb(format, words[static_cast<size_t>(r) * width + c]);
      const uint8_t* got = &png.rgb[(static_cast<size_t>(r) * kWidth + c) * 3];
      if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
        ++mismatches;
        ADD_FAILURE() << "pixel (" << r << ", " << c << ") format " << format << ": got "
                      << int(got[0]) << "," << int(got[1]) << "," << int(got[2]) << " want "
                      << int(want[0]) << "," << int(want[1]) << "," << int(want[2]);
      }
    }
  }
}

// One capture on a kernel-mode thread of the handheld.
void RunCapture(Handheld& handheld) {
  AddDirectThread(handheld.scenario, [] {
    SelectPartitions();
    CaptureScreen(kShotPath);
  });
}

struct FrameCase {
  int32_t format;
  int32_t bufferWidth;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
  return out << "format " << c.format << ", buffer width " << c.bufferWidth;
}

class CaptureFormatTest : public CaptureScreenTest,
                          public ::testing::WithParamInterface<FrameCase> {};

TEST_P(CaptureFormatTest, EveryPixelConvertedAndFrameRestoredBitForBit) {
  FrameCase param = GetParam();
  std::vector<uint32_t> frame = NoiseFrame(param.bufferWidth, param.format, 7u + param.format);
  handheld.scenario.pixelFormat = param.format;
  handheld.scenario.bufferWidth = param.bufferWidth;
  handheld.scenario.frameWords = frame;
  RunCapture(handheld);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(5 * kSecond);

  DecodedPng png = Shot();
  ExpectPngLayout(png);
  if (!png.ok) return;
  ExpectPixelsOf(png, frame, param.bufferWidth, param.format);
  // Alpha and ignored bits included, and the words past column 480 of a wide
  // buffer were never written.
  EXPECT_TRUE(machine.FrameWords() == frame);
  EXPECT_EQ(ThreadsFrozen, 0);
}

INSTANTIATE_TEST_SUITE_P(FormatsAndWidths, CaptureFormatTest,
                         ::testing::Values(FrameCase{0, 480}, FrameCase{0, 512}, FrameCase{1, 480},
                                           FrameCase{1, 512}, FrameCase{2, 480}, FrameCase{2, 512},
                                           FrameCase{3, 480}, FrameCase{3, 512}));

struct EdgeWord {
  int32_t format;
  uint32_t word;
  uint8_t red, green, blue;
};

std::ostream& operator<<(std::ostream& out, const EdgeWord& c) {
  return out << "format " << c.format << ", word 0x" << std::hex << c.word;
}

class CaptureEdgeWordTest : public CaptureScreenTest,
                            public ::testing::WithParamInterface<EdgeWord> {};

TEST_P(CaptureEdgeWordTest, WordGivesItsBytesWithLowBitsZero) {
  EdgeWord param = GetParam();
  handheld.scenario.pixelFormat = param.format;
  handheld.scenario.frameWords.assign(512 * kHeight, param.word);
  RunCapture(handheld);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(5 * kSecond);

  DecodedPng png = Shot();
  ASSERT_TRUE(png.ok);
  for (size_t i = 0; i < png.rgb.size(); i += 3) {
    ASSERT_EQ(png.rgb[i], param.red) << i / 3;
    ASSERT_EQ(png.rgb[i + 1], param.green) << i / 3;
    ASSERT_EQ(png.rgb[i + 2], param.blue) << i / 3;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Edges, CaptureEdgeWordTest,
    ::testing::Values(EdgeWord{0, 0xFFFF, 248, 252, 248}, EdgeWord{0, 0x001F, 248, 0, 0},
                      EdgeWord{0, 0xF800, 0, 0, 248}, EdgeWord{0, 0x07E0, 0, 252, 0},
                      EdgeWord{1, 0xFFFF, 248, 248, 248}, EdgeWord{1, 0x8000, 0, 0, 0},
                      EdgeWord{2, 0xFFFF, 240, 240, 240}, EdgeWord{2, 0xF000, 0, 0, 0},
                      EdgeWord{3, 0xFF112233, 0x33, 0x22, 0x11}, EdgeWord{3, 0xFF000000, 0, 0, 0}));

TEST_F(CaptureScreenTest, NullFrameGivesBlackImageAndFrameUntouched) {
  std::vector<uint32_t> frame = NoiseFrame(512, 3, 11);
  handheld.scenario.frameWords = frame;
  handheld.scenario.nullFrame = true;
  RunCapture(handheld);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(5 * kSecond);

  DecodedPng png = Shot();
  ExpectPngLayout(png);
  EXPECT_EQ(png.rgb, std::vector<uint8_t>(png.rgb.size(), 0));
  EXPECT_TRUE(machine.FrameWords() == frame);
}

// The watcher gives a capture a free name; one taken by the time the PNG is
// whole is never replaced: the earlier file stays, and no temporary is left.
TEST_F(CaptureScreenTest, NameTakenMeanwhileLeavesTheEarlierFile) {
  handheld.scenario.frameWords = NoiseFrame(512, 3, 3);
  std::vector<uint32_t> second(512 * kHeight, 0xFF204060u);
  sim::Machine* machine = nullptr;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    CaptureScreen(kShotPath);
    machine->SetFrameWords(second);
    CaptureScreen(kShotPath);
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  DecodedPng png = Shot();
  ExpectPngLayout(png);
  ExpectPixelsOf(png, NoiseFrame(512, 3, 3), 512, 3);
  std::vector<sim::ShotRecord> writes = WriteStreams(m);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(writes[1].hostPath));
}

TEST_F(CaptureScreenTest, EncoderMemoryComesFromThePartitionsAndGoesBack) {
  handheld.scenario.frameWords = NoiseFrame(512, 3, 5);
  sim::Machine* machine = nullptr;
  std::vector<uint64_t> before;
  std::vector<uint64_t> after;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    before = PartitionBytes(*machine);
    CaptureScreen(kShotPath);
    after = PartitionBytes(*machine);
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  ASSERT_FALSE(before.empty());
  EXPECT_EQ(after, before);
  uint64_t peak = 0;
  for (int32_t id : m.PartitionIds()) peak += m.Partition(id).peakBytes;
  // zlib's deflate state alone needs more than 256 KB at default settings.
  EXPECT_GT(peak, uint64_t{1} << 18);
}

// How many rows from the top are complemented, or -1 when the frame is not
// the original with a whole number of top rows complemented.
int32_t InvertedRows(const std::vector<uint32_t>& now, const std::vector<uint32_t>& frame,
                     int32_t width) {
  int32_t inverted = 0;
  while (inverted < kHeight && now[static_cast<size_t>(inverted) * width] ==
                                   ~frame[static_cast<size_t>(inverted) * width])
    ++inverted;
  for (int32_t r = 0; r < kHeight; ++r) {
    for (int32_t c = 0; c < width; ++c) {
      size_t i = static_cast<size_t>(r) * width + c;
      uint32_t want = (r < inverted && c < kWidth) ? ~frame[i] : frame[i];
      if (now[i] != want) return -1;
    }
  }
  return inverted;
}

// An observer that the freeze leaves running samples the frame during the
// capture: the complemented area grows from the top row down, a whole number
// of rows at every moment, and the frame ends as it began.
TEST_F(CaptureScreenTest, InvertedAreaGrowsFromTheTopWhileEncoding) {
  const int32_t width = 512;
  std::vector<uint32_t> frame = NoiseFrame(width, 3, 9);
  handheld.scenario.frameWords = frame;
  sim::Machine* machine = nullptr;
  std::vector<int32_t> seen;
  bool captured = false;
  sim::ThreadSpec observer;
  observer.name = "observer";
  observer.priority = 10;
  observer.userMode = false;
  observer.body = [&] {
    while (!captured) {
      seen.push_back(InvertedRows(machine->FrameWords(), frame, width));
      sceKernelDelayThread(10 * kMs);
    }
    return 0;
  };
  handheld.scenario.threads.push_back(observer);
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    RecordStartupThreads();
    CaptureScreen(kShotPath);
    captured = true;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  ASSERT_TRUE(captured);
  int32_t previous = 0;
  bool sawPartial = false;
  for (int32_t inverted : seen) {
    ASSERT_GE(inverted, 0) << "frame neither original nor top rows complemented";
    if (inverted > 0) {
      EXPECT_GE(inverted, previous);
      previous = inverted;
    }
    if (inverted > 0 && inverted < kHeight) sawPartial = true;
  }
  EXPECT_TRUE(sawPartial);
  EXPECT_TRUE(m.FrameWords() == frame);
}

// Reading the frame is the capture's cost: about half a second on the
// handheld, paid as the rows go, so the vertical blanks inside it reach a
// higher thread that the freeze leaves running. A stick that writes at once
// leaves the capture no wait in which that thread could run otherwise.
TEST_F(CaptureScreenTest, ReadingTheFrameTakesHalfASecondPaidRowByRow) {
  const int32_t width = 512;
  const std::vector<uint32_t> frame = NoiseFrame(width, 3, 5);
  handheld.scenario.frameWords = frame;
  handheld.scenario.ms0.bytesPerSecond = UINT32_MAX;
  sim::Machine* machine = nullptr;
  bool started = false, captured = false;
  uint64_t startUs = 0, endUs = 0;
  std::vector<int32_t> inverted;  // rows complemented at each blank inside the capture
  sim::ThreadSpec observer;
  observer.name = "observer";
  observer.priority = 10;
  observer.userMode = false;
  observer.body = [&] {
    while (!captured) {
      sceDisplayWaitVblankStart();
      if (started && !captured)
        inverted.push_back(InvertedRows(machine->FrameWords(), frame, width));
    }
    return 0;
  };
  handheld.scenario.threads.push_back(observer);
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    RecordStartupThreads();
    startUs = machine->NowUs();
    started = true;
    CaptureScreen(kShotPath);
    endUs = machine->NowUs();
    captured = true;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  ASSERT_TRUE(captured);
  EXPECT_GT(endUs - startUs, 450 * kMs);
  EXPECT_LT(endUs - startUs, 550 * kMs);
  int partial = 0;
  for (int32_t rows : inverted) partial += rows > 0 && rows < kHeight ? 1 : 0;
  EXPECT_GE(inverted.size(), 25u);
  EXPECT_GE(partial, 25);
}

}  // namespace
}  // namespace capture_test
