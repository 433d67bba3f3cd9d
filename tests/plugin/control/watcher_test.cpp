// The module's entry and its watcher: the trigger test, the spacing of shots
// in controller time, and what follows a shot in and outside the system menu.
#include "control/watcher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "pbp_builder.h"
#include "platform/ctrl.h"
#include "platform/module.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

struct TriggerCase {
  const char* name;
  uint32_t buttons;
  uint32_t stamp;
  uint32_t lastShotStamp;
  uint32_t key;
  uint32_t timeout;
  int32_t shoots;
};

void PrintTo(const TriggerCase& c, std::ostream* out) {
  *out << c.name;
}

class ShotTriggeredTest : public ::testing::TestWithParam<TriggerCase> {};

TEST_P(ShotTriggeredTest, KeyBitsHeldAndMoreThanTimeoutApart) {
  TriggerCase c = GetParam();
  EXPECT_EQ(ShotTriggered(c.buttons, c.stamp, c.lastShotStamp, c.key, c.timeout), c.shoots);
}

constexpr uint32_t kNote = kButtonNote;
constexpr uint32_t kSelectStart = kButtonSelect | kButtonStart;

INSTANTIATE_TEST_SUITE_P(
    Cases, ShotTriggeredTest,
    ::testing::Values(
        TriggerCase{"KeyAlone", kNote, 1000, 0, kNote, 0, 1},
        TriggerCase{"KeyWithOtherButtons", kNote | kButtonCross | kButtonStart, 1000, 0, kNote, 0,
                    1},
        TriggerCase{"OtherButtonsOnly", kButtonCross, 1000, 0, kNote, 0, 0},
        TriggerCase{"PartOfCombination", kButtonSelect, 1000, 0, kSelectStart, 0, 0},
        TriggerCase{"WholeCombination", kSelectStart | kButtonUp, 1000, 0, kSelectStart, 0, 1},
        TriggerCase{"KeyZeroAnyButton", kButtonDown, 1000, 0, 0, 0, 1},
        TriggerCase{"DifferenceEqualToTimeout", kNote, 1500, 1000, kNote, 500, 0},
        TriggerCase{"DifferenceOneMore", kNote, 1501, 1000, kNote, 500, 1},
        TriggerCase{"SameStampTimeoutZero", kNote, 1000, 1000, kNote, 0, 0},
        TriggerCase{"FirstShotNeedsStampAboveTimeout", kNote, 400, 0, kNote, 500, 0},
        TriggerCase{"AcrossTheWrap", kNote, 0x10, 0xFFFFFF00u, kNote, 0x10F, 1},
        TriggerCase{"AcrossTheWrapTooSoon", kNote, 0x10, 0xFFFFFF00u, kNote, 0x110, 0},
        TriggerCase{"StampBelowLastIsLongAfter", kNote, 5, 10, kNote, 1000, 1},
        TriggerCase{"LargestTimeoutNever", kNote, 0xFFFFFFFFu, 0, kNote, 0xFFFFFFFFu, 0},
        TriggerCase{"LargestTimeoutNeverEvenWrapped", kNote, 9, 10, kNote, 0xFFFFFFFFu, 0}),
    [](const ::testing::TestParamInfo<TriggerCase>& param) { return param.param.name; });

// The trigger moments of the shots a run took, in microseconds of virtual time.
std::vector<uint64_t> Triggers(const sim::Machine& machine) {
  std::vector<uint64_t> triggers;
  for (const sim::ShotRecord& write : WriteStreams(machine)) triggers.push_back(write.triggerUs);
  return triggers;
}

int CountThreads(const sim::Machine& machine, const std::string& name) {
  int count = 0;
  for (const sim::ThreadInfo& thread : machine.Threads())
    if (thread.name == name) ++count;
  return count;
}

// The watcher's own timing: reading the frame is left free here, so that a
// capture (half a second of work on the handheld) does not stretch the polls.
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultSettings();
    handheld.InstallModule();
    handheld.scenario.costs.framePixel = 0;
  }

  Handheld handheld;
};

TEST_F(WatcherTest, EntryStartsTheWatcherWithTheModulePathAndReturnsZero) {
  handheld.scenario.modulePath = "ms0:/plugins/mine/Vistrel-png.prx";
  handheld.InstallModule();
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(500 * kMs);

  const auto* info = static_cast<const ModuleInfo*>(machine.ModuleSymbol("module_info"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->attribute, kModuleKernel);
  EXPECT_STREQ(info->name, "Vistrel-png");
  EXPECT_EQ(machine.ModuleStartResult(), 0);
  std::vector<sim::ThreadInfo> threads = machine.Threads();
  int watchers = 0;
  for (const sim::ThreadInfo& thread : threads) {
    if (thread.name != "Vistrel-png") continue;
    ++watchers;
    EXPECT_EQ(thread.priority, 16);
    EXPECT_FALSE(thread.userMode);
    EXPECT_TRUE(thread.started);
    EXPECT_FALSE(thread.ended);
  }
  EXPECT_EQ(watchers, 1);
  // The watcher found its settings beside the path it was handed.
  EXPECT_TRUE(std::filesystem::exists(handheld.Host("ms0:/plugins/mine/Vistrel-png.ini")));
}

TEST_F(WatcherTest, NoButtonHeldNoShotNoFolder) {
  handheld.scenario.presses = {{kButtonCross, 1 * kSecond, 2 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  EXPECT_TRUE(WriteStreams(machine).empty());
  EXPECT_FALSE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT")));
}

TEST_F(WatcherTest, CombinationWithOtherButtonsShoots) {
  handheld.scenario.presses = {
      {kButtonNote | kButtonCross | kButtonLTrigger, 1 * kSecond, 1050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);

  EXPECT_EQ(WriteStreams(machine).size(), 1u);
}

TEST_F(WatcherTest, ConfiguredCombinationNeedsEveryButton) {
  handheld.WriteSettings("ScreenshotKey = SELECT+START\r\n");
  handheld.scenario.presses = {{kButtonSelect, 1 * kSecond, 2 * kSecond},
                               {kButtonNote, 1 * kSecond, 2 * kSecond},
                               {kButtonSelect | kButtonStart, 3 * kSecond, 3050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  std::vector<uint64_t> triggers = Triggers(machine);
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_GE(triggers[0], 3 * kSecond);
}

// With the default time-out of 0 a held combination shoots at the first poll
// after each shot: one poll interval apart, give or take the capture.
TEST_F(WatcherTest, HeldCombinationShootsAtEveryPollAfterAShot) {
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 3 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  std::vector<uint64_t> triggers = Triggers(machine);
  ASSERT_GE(triggers.size(), 10u);
  EXPECT_LT(triggers.front(), 1 * kSecond + 100 * kMs);
  for (size_t i = 1; i < triggers.size(); ++i) {
    EXPECT_GE(triggers[i] - triggers[i - 1], 100 * kMs) << i;
    EXPECT_LT(triggers[i] - triggers[i - 1], 200 * kMs) << i;
  }
}

struct SpacingCase {
  const char* name;
  uint32_t stampAtBoot;
};

void PrintTo(const SpacingCase& c, std::ostream* out) {
  *out << c.name;
}

class WatcherSpacingTest : public WatcherTest, public ::testing::WithParamInterface<SpacingCase> {};

// A time-out of half a second spaces the shots by more than that and by no
// more than one poll on top, also when the stamp wraps in between.
TEST_P(WatcherSpacingTest, ShotsMoreThanTimeoutApart) {
  handheld.WriteSettings("KeyTimeout = 500000\r\n");
  handheld.scenario.stampAtBoot = GetParam().stampAtBoot;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 5 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(6 * kSecond);

  std::vector<uint64_t> triggers = Triggers(machine);
  ASSERT_GE(triggers.size(), 5u);
  EXPECT_LT(triggers.front(), 1 * kSecond + 100 * kMs);
  for (size_t i = 1; i < triggers.size(); ++i) {
    EXPECT_GT(triggers[i] - triggers[i - 1], 500 * kMs) << i;
    EXPECT_LT(triggers[i] - triggers[i - 1], 700 * kMs) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Stamps, WatcherSpacingTest,
                         ::testing::Values(SpacingCase{"FromZero", 0},
                                           // The stamp wraps 2.5 s into the run, amid the shots.
                                           SpacingCase{"AcrossTheWrap", 0xFFFFFFFFu - 2500000u}),
                         [](const ::testing::TestParamInfo<SpacingCase>& param) {
                           return param.param.name;
                         });

TEST_F(WatcherTest, LargestTimeoutNeverShoots) {
  handheld.WriteSettings("KeyTimeout = 4294967295\r\n");
  handheld.scenario.stampAtBoot = 0x80000000u;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 3 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  EXPECT_TRUE(WriteStreams(machine).empty());
}

// In the system menu: the first shot has the metadata thread write and then
// drop the cache; later shots drop it directly; a deleted folder is made again
// and has its metadata written again.
TEST_F(WatcherTest, SystemMenuShotsMetadataThreadAndCache) {
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                               {kButtonNote, 2 * kSecond, 2050 * kMs},
                               {kButtonNote, 4 * kSecond, 4050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1500 * kMs);
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 1);
  EXPECT_EQ(machine.CacheClears(), 1u);
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name != "PBPThread") continue;
    EXPECT_EQ(thread.priority, 32);
    EXPECT_TRUE(thread.ended);
  }

  machine.RunUntil(3 * kSecond);
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 1);
  EXPECT_EQ(machine.CacheClears(), 2u);

  std::filesystem::remove_all(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
  machine.RunUntil(5 * kSecond);
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 2);
  EXPECT_EQ(machine.CacheClears(), 3u);
  EXPECT_EQ(ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT")));
}

// The whole root deleted between two shots: the next shot makes every level
// again and lands, and has its metadata written again; the one after finds
// its folder.
TEST_F(WatcherTest, SystemMenuRemakesADeletedRoot) {
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                               {kButtonNote, 2 * kSecond, 2050 * kMs},
                               {kButtonNote, 3 * kSecond, 3050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1500 * kMs);
  std::filesystem::remove_all(handheld.Host("ms0:/PSP/SCREENSHOT"));
  machine.RunUntil(4 * kSecond);

  EXPECT_EQ(WriteStreams(machine).size(), 3u);
  EXPECT_EQ(ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(handheld.Host("ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT")));
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 2);
}

// A stick without its "PSP" folder gets it, in the system menu and elsewhere.
TEST_F(WatcherTest, StickWithoutPspFolderGetsItsShots) {
  for (int32_t appType : {0x100, 0x200}) {
    std::filesystem::remove_all(handheld.Host("ms0:/PSP"));
    handheld.scenario.applicationType = appType;
    handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(2 * kSecond);

    std::vector<sim::ShotRecord> writes = WriteStreams(machine);
    ASSERT_EQ(writes.size(), 1u) << appType;
    EXPECT_TRUE(ReadPng(writes[0].hostPath).ok) << appType;
  }
}

// A "PBPThread" that cannot be made: that shot gets no metadata and no cache
// request; the next one, its folder built, drops the cache at once.
TEST_F(WatcherTest, FailedMetadataThreadMakesNoCacheRequest) {
  handheld.scenario.faults.failThreadName = "PBPThread";
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                               {kButtonNote, 2 * kSecond, 2050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1500 * kMs);
  EXPECT_EQ(WriteStreams(machine).size(), 1u);
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 0);
  EXPECT_EQ(machine.CacheClears(), 0u);

  machine.RunUntil(3 * kSecond);
  EXPECT_EQ(machine.CacheClears(), 1u);
  std::vector<std::filesystem::path> files = FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
  EXPECT_EQ(files.size(), 2u);
  for (const std::filesystem::path& file : files) EXPECT_EQ(file.extension(), ".png") << file;
}

// The record is cleared before every peek, so a peek that fills nothing reads
// as no button, never as the sample of the poll before.
TEST_F(WatcherTest, EveryPeekIsHandedAClearedRecord) {
  handheld.scenario.faults.emptyPeeksFromUs = 1500 * kMs;
  handheld.scenario.faults.emptyPeeksUntilUs = 3 * kSecond;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                               {kButtonNote, 2 * kSecond, 2500 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(4 * kSecond);

  EXPECT_EQ(machine.UnclearedPeeks(), 0u);
  std::vector<uint64_t> triggers = Triggers(machine);
  ASSERT_EQ(triggers.size(), 1u);
  EXPECT_LT(triggers[0], 1500 * kMs);
}

TEST_F(WatcherTest, SystemMenuCacheLeftAloneWhenSettingIsOff) {
  handheld.WriteSettings("XMBClearCache = false\r\n");
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1500 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);

  EXPECT_GE(WriteStreams(machine).size(), 2u);
  EXPECT_EQ(machine.CacheClears(), 0u);
}

// Every kind of launch: a shot folder deleted during the game, or the whole
// screenshot root with it (a stick swapped), is made again at the next shot,
// which lands there and has the folder's metadata written again. Outside the
// system menu no cache request follows.
struct RemadeFolderCase {
  const char* name;
  int32_t applicationType;
  bool umdDisc;    // booted from a disc; else a title started from its PBP
  bool wholeRoot;  // the screenshot root goes, not just the folder
};

void PrintTo(const RemadeFolderCase& c, std::ostream* out) {
  *out << c.name;
}

class RemadeFolderTest : public WatcherTest,
                         public ::testing::WithParamInterface<RemadeFolderCase> {};

TEST_P(RemadeFolderTest, DeletedFolderIsMadeAgainWithItsMetadata) {
  const RemadeFolderCase& c = GetParam();
  constexpr const char* kEboot = "ms0:/PSP/GAME/TITLE/EBOOT.PBP";
  handheld.scenario.applicationType = c.applicationType;
  if (c.umdDisc) {
    handheld.scenario.bootFrom = 0x20;
    handheld.InsertDisc();
    handheld.PutFile("disc0:/UMD_DATA.BIN", "ULUS-10041|0001|G");
    handheld.PutFile("disc0:/PSP_GAME/PARAM.SFO", test_support::SdkParamSfo("Disc Title"));
  } else {
    handheld.PutFile(kEboot, test_support::SdkPbp("abc"));
    handheld.scenario.launchFile = kEboot;
    handheld.scenario.moduleStarts = {
        {c.applicationType == 0x300 ? "popsman" : "MyGame", c.applicationType == 0x300, 100 * kMs}};
  }
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                               {kButtonNote, 2 * kSecond, 2050 * kMs},
                               {kButtonNote, 4 * kSecond, 4050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);
  std::vector<sim::ShotRecord> shots = WriteStreams(machine);
  ASSERT_EQ(shots.size(), 2u);
  const std::string folder = shots[0].devicePath.substr(0, shots[0].devicePath.rfind('/'));
  ASSERT_TRUE(std::filesystem::exists(handheld.Host(folder + "/PSCM.DAT"))) << folder;
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 1);

  std::filesystem::remove_all(handheld.Host(c.wholeRoot ? "ms0:/PSP/SCREENSHOT" : folder));
  machine.RunUntil(5 * kSecond);
  shots = WriteStreams(machine);
  ASSERT_EQ(shots.size(), 3u);
  EXPECT_EQ(shots[2].devicePath.rfind(folder + "/", 0), 0u) << shots[2].devicePath;
  EXPECT_TRUE(ReadPng(handheld.Host(shots[2].devicePath)).ok);
  EXPECT_EQ(ShotFilesIn(handheld.Host(folder)).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(handheld.Host(folder + "/PSCM.DAT")));
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 2);
  EXPECT_EQ(machine.CacheClears(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Launches, RemadeFolderTest,
    ::testing::Values(RemadeFolderCase{"UmdGame", 0x200, true, false},
                      RemadeFolderCase{"UmdGameStickSwapped", 0x200, true, true},
                      RemadeFolderCase{"TitlePbp", 0x200, false, false},
                      RemadeFolderCase{"PopsTitle", 0x300, false, false}),
    [](const ::testing::TestParamInfo<RemadeFolderCase>& param) { return param.param.name; });

// The plugin loader hands over no module path, or one without its end.
int32_t StartWithoutArgument(uint32_t, void*) {
  return module_start(0, nullptr);
}

int32_t StartWithUnterminatedArgument(uint32_t, void*) {
  static char path[] = "ms0:/seplugins/Vistrel-png.prx";
  return module_start(3, path);  // "ms0", its terminator not among the bytes
}

struct StartArgumentCase {
  const char* name;
  ModuleEntry entry;
};

void PrintTo(const StartArgumentCase& c, std::ostream* out) {
  *out << c.name;
}

class StartArgumentTest : public ::testing::TestWithParam<StartArgumentCase> {};

// Without a module path there is no settings file: the defaults apply, no file
// is read or made, and shots and their metadata thread go on as usual.
TEST_P(StartArgumentTest, NoModulePathMeansDefaultsAndNoSettingsFile) {
  Handheld handheld;
  handheld.WriteSettings("ScreenshotKey = HOME\r\n");
  handheld.scenario.plugin = GetParam().entry;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);

  EXPECT_EQ(machine.ModuleStartResult(), 0);
  EXPECT_EQ(WriteStreams(machine).size(), 1u);
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 1);
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name == "PBPThread") {
      EXPECT_TRUE(thread.ended);
    }
  }
  std::vector<std::filesystem::path> made;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(handheld.Host("ms0:/")))
    if (entry.path().extension() == ".ini" || entry.path().extension() == ".tmp")
      made.push_back(entry.path());
  ASSERT_EQ(made,
            std::vector<std::filesystem::path>{handheld.Host("ms0:/seplugins/Vistrel-png.ini")});
  EXPECT_EQ(test_support::ReadHostFile(made[0]), "ScreenshotKey = HOME\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, StartArgumentTest,
    ::testing::Values(StartArgumentCase{"None", StartWithoutArgument},
                      StartArgumentCase{"Unterminated", StartWithUnterminatedArgument}),
    [](const ::testing::TestParamInfo<StartArgumentCase>& param) { return param.param.name; });

}  // namespace
}  // namespace capture_test
