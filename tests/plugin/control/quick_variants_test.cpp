// Plugins with one line of the quick capture changed, each caught by what the
// simulated handheld measures of a quick shot in a game drawing numbered
// noise: an encoder placed above the game steals its frames, a thaw before
// the copy is whole lets the game go while the frame is read, and a copy
// reserved in the application's own partition (2, or 8, which the strict
// kernel serves from 2) takes the game's memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_reservation.h"
#include "handheld.h"
#include "platform/ctrl.h"

namespace capture_test {
namespace {

constexpr uint32_t kFormat3CopyBytes = 480 * 272 * 4;  // the default frame's words

constexpr int32_t kWatcherPriority = 16;
constexpr int32_t kGameAbove = kWatcherPriority - 8;
constexpr int32_t kGameBelow = kWatcherPriority + 16;
// The default frame is format 3, a word a pixel, each copied at the cost table's price.
const uint64_t kCopyCycles = uint64_t{kWidth} * kHeight * sim::CpuCosts{}.copyWord;

struct Shot {
  sim::ShotRecord stream;
  bool oneDrawnFrame = false;
};

// One quick shot of a game whose two threads draw noise at gamePriority. The
// copy costs the cost table's word copy, and the encode pays for its work in
// the bytes it writes: a frame of noise gives a PNG the size of its rows.
Shot PlayQuickShot(const std::filesystem::path& module, int32_t gamePriority,
                   const std::map<int32_t, uint32_t>& partitionSizes = {},
                   const std::string& settings = "",
                   sim::KernelRules kernel = sim::KernelRules::Strict) {
  Handheld handheld;
  handheld.scenario.kernelRules = kernel;
  handheld.InstallModule(module);
  if (!settings.empty()) handheld.WriteSettings(settings);
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.gameThreads = 2;
  handheld.scenario.gameDraw = sim::GameDraw::Noise;
  handheld.scenario.gamePriority = gamePriority;
  handheld.scenario.partitionSizes = partitionSizes;
  handheld.scenario.costs.framePixel = 10;
  handheld.scenario.costs.streamByte = 300;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);
  Shot shot;
  const std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  EXPECT_EQ(writes.size(), 1u);
  if (writes.empty()) return shot;
  shot.stream = writes[0];
  shot.oneDrawnFrame = IsOneDrawnNoiseFrame(writes[0].hostPath);
  return shot;
}

// Below the game, the encoder runs in the time the game leaves idle: at most
// the blank of the copy is lost. Above it, the encode takes the game's frames.
TEST(QuickVariants, EncoderAboveTheGameLosesItsFrames) {
  const Shot real = PlayQuickShot(VISTREL_MODULE_FILE, kGameBelow);
  EXPECT_TRUE(real.stream.quick);
  EXPECT_LE(real.stream.framesLost, 1u);
  EXPECT_TRUE(real.oneDrawnFrame);

  const Shot above = PlayQuickShot(VARIANT_ENCODER_ABOVE_GAME, kGameBelow);
  EXPECT_GT(above.stream.framesLost, 1u) << "an encoder above the game passed";
}

// The game held still for the whole copy: one drawn frame in the file, and
// the hold lasting the copy's work at least. A thaw before the copy is whole
// lets the game go while the frame is still being read.
TEST(QuickVariants, ThawBeforeTheCopyIsWholeIsCaught) {
  const uint64_t copyUs = kCopyCycles / sim::kCyclesPerUs;
  for (int32_t priority : {kGameAbove, kGameBelow}) {
    const Shot real = PlayQuickShot(VISTREL_MODULE_FILE, priority);
    EXPECT_TRUE(real.oneDrawnFrame) << priority;
    EXPECT_TRUE(real.stream.frameRestored) << priority;
    EXPECT_EQ(real.stream.drawsDuringCapture, 0u) << priority;
    EXPECT_GE(real.stream.freezeVirtualUs, copyUs) << priority;

    const Shot early = PlayQuickShot(VARIANT_THAW_BEFORE_COPY, priority);
    EXPECT_FALSE(early.oneDrawnFrame && early.stream.drawsDuringCapture == 0 &&
                 early.stream.freezeVirtualUs >= copyUs)
        << priority << ": a thaw before the copy passed for a held copy";
  }
}

// What the player saw: with the flash the display showed the whole frame
// inverted at one blank, without it never. The file is the same frame
// either way.
struct FlashCase {
  const char* name;
  const char* settings;
  uint32_t invertedBlanks;
  uint32_t mostFramesLost;
};

class ShotFlashTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(ShotFlashTest, TheDisplayShowsTheSignOnceOrNever) {
  const FlashCase c = GetParam();
  const Shot shot = PlayQuickShot(VISTREL_MODULE_FILE, kGameBelow, {}, c.settings);
  EXPECT_EQ(shot.stream.invertedBlanks, c.invertedBlanks);
  EXPECT_LE(shot.stream.framesLost, c.mostFramesLost);
  EXPECT_TRUE(shot.oneDrawnFrame);
  EXPECT_TRUE(shot.stream.frameRestored);
}

INSTANTIATE_TEST_SUITE_P(Settings, ShotFlashTest,
                         ::testing::Values(FlashCase{"Flash", "ShotFlash = true\r\n", 1, 1},
                                           FlashCase{"NoFlash", "ShotFlash = false\r\n", 0, 0}),
                         [](const ::testing::TestParamInfo<FlashCase>& tested) {
                           return std::string(tested.param.name);
                         });

// The encoder reads the copy only once the freeze has taken it whole: one
// started before the copy encodes what the copy's memory held before.
TEST(QuickVariants, EncodeBeforeTheCopyIsCaughtOnTheFile) {
  EXPECT_TRUE(PlayQuickShot(VISTREL_MODULE_FILE, kGameBelow).oneDrawnFrame);
  EXPECT_FALSE(PlayQuickShot(VARIANT_ENCODE_BEFORE_COPY, kGameBelow).oneDrawnFrame)
      << "an encode of the copy before it was taken passed";
}

// A game on firmware 6, model 1, whose partitions apart from it have no room
// for the copy (4 and 1 on the strict kernel, which refuses 9 and 11; 9, 11,
// 4 and 1 on the lenient one): the shot falls back to the held path, and the
// copy never comes out of the game's partition 2.
TEST(QuickVariants, CopyNeverTakenFromTheApplicationsPartition) {
  struct KernelCase {
    sim::KernelRules kernel;
    std::map<int32_t, uint32_t> little;
  };
  const KernelCase cases[] = {
      {sim::KernelRules::Strict, {{4, 60000}, {1, 60000}}},
      {sim::KernelRules::Lenient, {{9, 60000}, {11, 60000}, {4, 60000}, {1, 60000}}}};
  for (const KernelCase& c : cases) {
    const int kernel = static_cast<int>(c.kernel);
    Shot real = PlayQuickShot(VISTREL_MODULE_FILE, kGameBelow, c.little, "", c.kernel);
    EXPECT_FALSE(real.stream.quick) << kernel;
    EXPECT_TRUE(real.oneDrawnFrame) << kernel;
    EXPECT_LT(real.stream.partitionPeaks[2], kFormat3CopyBytes) << kernel;
    EXPECT_LT(real.stream.partitionPeaks[8], kFormat3CopyBytes) << kernel;

    Shot fromTwo = PlayQuickShot(VARIANT_COPY_IN_PARTITION_TWO, kGameBelow, c.little, "", c.kernel);
    EXPECT_GE(fromTwo.stream.partitionPeaks[2], kFormat3CopyBytes)
        << kernel << ": the copy was not caught in 2";
  }
}

// The strict kernel serves 8 from 2's memory: a game's quick copy on firmware
// 6, model 1 comes from 4, never from 2; a copy asked of 8 would be the
// game's memory.
TEST(QuickVariants, CopyNeverTakenFromTheGamesPartitionEight) {
  Shot real = PlayQuickShot(VISTREL_MODULE_FILE, kGameBelow);
  EXPECT_TRUE(real.stream.quick);
  EXPECT_TRUE(real.oneDrawnFrame);
  EXPECT_GE(real.stream.partitionPeaks[4], kFormat3CopyBytes);
  EXPECT_LT(real.stream.partitionPeaks[2], kFormat3CopyBytes);
  EXPECT_LT(real.stream.partitionPeaks[8], kFormat3CopyBytes);

  Shot fromEight = PlayQuickShot(VARIANT_COPY_IN_PARTITION_EIGHT, kGameBelow);
  EXPECT_GE(fromEight.stream.partitionPeaks[2], kFormat3CopyBytes)
      << "a copy asked of 8 was not caught in 2";
}

}  // namespace
}  // namespace capture_test
