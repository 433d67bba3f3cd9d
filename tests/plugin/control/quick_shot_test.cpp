// The watcher's quick shots through the module file: one at a time, the
// metadata after the file, the folder of the trigger, a full stick during the
// encode, a game that leaves the encoder no time, and the held path whenever
// the memory apart from the application or the setting says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "capture/capture_reservation.h"
#include "capture/quick_capture.h"
#include "control/take_shot.h"
#include "handheld.h"
#include "pbp_builder.h"
#include "platform/ctrl.h"
#include "platform/thread.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr uint32_t kFormat3CopyBytes = 480 * 272 * 4;  // the default frame's words

constexpr const char* kXmbFolder = "ms0:/PSP/SCREENSHOT/XMB";
constexpr const char* kWatcherName = "Vistrel-png";
constexpr uint64_t kPollUs = 100 * kMs;
constexpr uint64_t kScratchBlockBytes = 4096 + 8;  // ScratchBuffer may stay for its next user

// Reading the frame costs little here, as the copy does on the handheld, so
// that the timing of polls and encodes stays plain.
void UseQuickHandheld(Handheld& handheld) {
  handheld.InstallModule();
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  handheld.scenario.frameWords = NoiseFrame(512, 3, 21);
  handheld.scenario.costs.framePixel = 10;
}

std::string NameOf(const sim::Machine& machine, int32_t threadId) {
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.id == threadId) return t.name;
  return "";
}

// The shots' PNG files as the plugin wrote them, in order of their opens.
std::vector<sim::FileRecord> PngWrites(const sim::Machine& machine) {
  std::vector<sim::FileRecord> pngs;
  for (const sim::FileRecord& f : machine.FileWrites())
    if (f.devicePath.find(".png") != std::string::npos) pngs.push_back(f);
  return pngs;
}

uint64_t HeldBytes(const sim::Machine& machine) {
  uint64_t held = 0;
  for (uint64_t bytes : PartitionBytes(machine)) held += bytes;
  return held;
}

// KeyTimeout 0 and NOTE held: every shot's file is closed before the next one
// opens, and the next comes at the first poll after the close.
TEST(QuickShotTest, OneAtATimeAndTheNextAtThePollAfterTheClose) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 3 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_GE(pngs.size(), 4u);
  for (size_t i = 0; i < pngs.size(); ++i) {
    EXPECT_TRUE(pngs[i].closed) << i;
    EXPECT_EQ(NameOf(machine, pngs[i].threadId), kPngThreadName) << i;
    if (i == 0) continue;
    EXPECT_GT(pngs[i].openUs, pngs[i - 1].closeUs) << i;
    EXPECT_LT(pngs[i].openUs - pngs[i - 1].closeUs, kPollUs + 20 * kMs) << i;
  }
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
}

// The folder's metadata is written once the shot's file is whole.
TEST(QuickShotTest, MetadataAfterTheShotsFile) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 1u);
  uint64_t pscmOpen = 0;
  for (const sim::FileRecord& f : machine.FileWrites())
    if (f.devicePath == std::string(kXmbFolder) + "/PSCM.DAT") pscmOpen = f.openUs;
  ASSERT_NE(pscmOpen, 0u);
  EXPECT_GT(pscmOpen, pngs[0].closeUs);
  EXPECT_EQ(machine.CacheClears(), 1u);
}

// A title from its PBP whose first module starts while the first shot
// encodes: the launch changes under the encode, and the shot's file and
// metadata stay those of the folder it was triggered for, with no launched
// file known then.
TEST(QuickShotTest, LaunchDuringTheEncodeKeepsTheTriggersFolder) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  const std::string pbp = "ms0:/PSP/GAME/hello/EBOOT.PBP";
  handheld.PutFile(pbp, test_support::SdkPbp("Hello"));
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = pbp;
  handheld.scenario.moduleStarts = {{"Hello", false, 1020 * kMs}};
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs},
                               {kButtonNote, 2 * kSecond, 2100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 2u);
  ASSERT_LT(pngs[0].openUs, 1020 * kMs);  // the launch falls inside the encode
  ASSERT_GT(pngs[0].closeUs, 1020 * kMs);
  EXPECT_EQ(pngs[0].devicePath.rfind("ms0:/PSP/SCREENSHOT/Homebrew/", 0), 0u) << pngs[0].devicePath;
  EXPECT_EQ(pngs[1].devicePath.rfind("ms0:/PSP/SCREENSHOT/PS", 0), 0u) << pngs[1].devicePath;
  // The Homebrew folder's metadata had no launched file to come from.
  EXPECT_FALSE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew/PSCM.DAT")));
  EXPECT_EQ(ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")).size(), 1u);
}

// The stick fills while the encode writes: no file of the shot's name is
// changed or left half made, the memory is back, and the game was held only
// for the copy.
TEST(QuickShotTest, StickFullDuringTheEncode) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  const std::string earlier = std::string(kXmbFolder) + "/20240105093008.png";
  handheld.PutFile(earlier, "an earlier shot of the same name");
  handheld.scenario.ms0.freeBytes = 200000;  // a noise frame's PNG takes some 390 KB
  handheld.scenario.gameThreads = 1;
  handheld.scenario.gameDraw = sim::GameDraw::Noise;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);
  const uint64_t before = HeldBytes(machine);
  machine.RunUntil(3 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_EQ(NameOf(machine, pngs[0].threadId), kPngThreadName);
  EXPECT_EQ(test_support::ReadHostFile(handheld.Host(earlier)), "an earlier shot of the same name");
  EXPECT_EQ(ShotFilesIn(handheld.Host(kXmbFolder)).size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(handheld.Host(earlier + ".tmp")));
  const uint64_t after = HeldBytes(machine);
  EXPECT_TRUE(after == before || after == before + kScratchBlockBytes) << after;
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.userMode) {
      EXPECT_EQ(t.suspendsByPlugin, 1u) << t.name;
    }
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
}

// A game thread below the watcher and above the encoder that never waits:
// the encode gets no processor time, and once the bound has passed the rest
// is encoded with the game held still. The reservation goes back, and the
// next press shoots again. Kernel calls cost 300 us here, so that the busy
// thread's calls pass the seconds in few steps.
TEST(QuickShotTest, GameThatNeverIdlesHasTheEncodeFinishedHeld) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  handheld.scenario.costs.kernelCall = 100000;
  sim::ThreadSpec busy;
  busy.name = "busy game";
  busy.priority = 32;
  busy.startUs = 500 * kMs;  // after the watcher's start: the game's own
  busy.body = [] {
    CtrlSample sample{};
    do sceCtrlPeekBufferPositive(&sample, 1);
    while (sample.timeStamp < 4 * kSecond);
    return 0;
  };
  handheld.scenario.threads.push_back(busy);
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs},
                               {kButtonNote, 3600 * kMs, 3700 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(5 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 2u);
  for (const sim::FileRecord& png : pngs) EXPECT_TRUE(png.closed);
  // Not before the bound; within it and a poll, plus the encode with the game held.
  EXPECT_GT(pngs[0].closeUs, 1 * kSecond + kEncodeBoundUs);
  EXPECT_LT(pngs[0].closeUs, 1 * kSecond + kEncodeBoundUs + kPollUs + 500 * kMs);
  EXPECT_EQ(ShotFilesIn(handheld.Host(kXmbFolder)).size(), 2u);
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.name == "busy game") {
      EXPECT_EQ(t.suspendsByPlugin, 3u);  // two copies, one finish
    }
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
}

// A thread that existed at start-up, above the encoder, that never waits:
// the freeze may not hold it, so even a held finish gets the encoder no
// time. The game is let go after each held finish's bound and held again at
// a later poll, until the busy thread stops and the encode ends.
TEST(QuickShotTest, HeldFinishLetsTheGameGoAfterItsBound) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  handheld.scenario.costs.kernelCall = 100000;
  sim::ThreadSpec busy;
  busy.name = "busy at boot";
  busy.priority = 50;
  busy.body = [] {
    CtrlSample sample{};
    do sceCtrlPeekBufferPositive(&sample, 1);
    while (sample.timeStamp < 5 * kSecond);
    return 0;
  };
  handheld.scenario.threads.push_back(busy);
  sim::ThreadSpec game;
  game.name = "game";
  game.startUs = 500 * kMs;
  game.body = [] {
    for (;;) sceKernelDelayThread(10 * kMs);
    return 0;
  };
  handheld.scenario.threads.push_back(game);
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(7 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_TRUE(pngs[0].closed);
  EXPECT_GT(pngs[0].closeUs, 5 * kSecond);
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.name == "game") {
      // The copy, then held finishes from the bound on, one per bound and poll.
      const uint64_t finishes =
          (5 * kSecond - 1 * kSecond - kEncodeBoundUs) / (kHeldFinishBoundUs + kPollUs);
      EXPECT_GE(t.suspendsByPlugin, 1 + finishes);
      EXPECT_EQ(t.resumesByPlugin, t.suspendsByPlugin);
    }
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.name == "PNGThread") {
      EXPECT_EQ(t.suspendCallsByPlugin, 0u);
    }
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
}

struct HeldCase {
  const char* name;
  const char* settings;
  std::map<int32_t, uint32_t> partitionSizes;
};

void PrintTo(const HeldCase& c, std::ostream* out) {
  *out << c.name;
}

class HeldPathTest : public ::testing::TestWithParam<HeldCase> {};

// The held path: the watcher writes the file itself, whole, and nothing stays
// reserved afterwards.
TEST_P(HeldPathTest, WatcherWritesTheShotItself) {
  Handheld handheld;
  UseQuickHandheld(handheld);
  if (GetParam().settings != nullptr) handheld.WriteSettings(GetParam().settings);
  handheld.scenario.partitionSizes = GetParam().partitionSizes;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  const std::vector<sim::FileRecord> pngs = PngWrites(machine);
  ASSERT_EQ(pngs.size(), 1u);
  EXPECT_EQ(NameOf(machine, pngs[0].threadId), kWatcherName);
  EXPECT_EQ(ShotFilesIn(handheld.Host(kXmbFolder)).size(), 1u);
  EXPECT_TRUE(ReadPng(ShotFilesIn(handheld.Host(kXmbFolder))[0]).ok);
  for (const sim::ThreadInfo& t : machine.Threads()) {
    if (t.name != kPngThreadName) continue;
    EXPECT_FALSE(t.started) << "a quick capture was started";
    EXPECT_TRUE(t.deleted);
  }
  const uint64_t after = HeldBytes(machine);
  EXPECT_TRUE(after == 0 || after == kScratchBlockBytes) << after;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldPathTest,
    ::testing::Values(
        HeldCase{"SettingOff", "QuickCapture = false\r\n", {}},
        // The system menu's partitions apart are 4 and 1: the
        // copy fits in neither, while partition 2 has room for
        // the held path.
        HeldCase{"NoRoomApart", nullptr, {{4, kFormat3CopyBytes}, {1, 60000}}},
        HeldCase{"NoRoomForTheArena", nullptr, {{4, kFormat3CopyBytes + 8 + 1000}, {1, 60000}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace capture_test
