// The screenshot folder: root by model and setting, name by application,
// built once per launch with no platform call after that.
#include "storage/shot_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "control/watcher.h"
#include "handheld.h"
#include "platform/ctrl.h"
#include "settings/plugin_settings.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

// Checks where shots go, first by calling PrepareShotFolder on a thread of a simulated handheld,
// then by booting the installed module and pressing the note button. Each test fills the scenario,
// builds the machine from it, plays virtual time and only then reads results, because the thread's
// lambda runs inside RunUntil. The folder code works on globals (Settings, ShotFolderPath and
// ShotFolderBuilt), so every test starts with UseDefaultSettings. Device paths are turned into
// host paths with Host to look at what was really created.
struct FolderCase {
  int32_t appType;
  int32_t model;
  bool useMs0;
  const char* path;
};

void PrintTo(const FolderCase& c, std::ostream* out) {
  *out << "type 0x" << std::hex << c.appType << std::dec << ", model " << c.model
       << (c.useMs0 ? ", PSPGoUseMS0" : "");
}

class PrepareShotFolderTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override { UseDefaultSettings(); }
};

TEST_P(PrepareShotFolderTest, RootByModelThenSettingAndNameByApplication) {
  FolderCase c = GetParam();
  Handheld handheld;
  handheld.scenario.applicationType = c.appType;
  handheld.scenario.model = c.model;
  // PrepareShotFolder is expected to give 1 for a build and 0 for a repeat, so -1 shows up a
  // thread that never ran.
  int32_t result = -1;
  AddDirectThread(handheld.scenario, [&] {
    // This must come before the call, which chooses the root from it: on model 4, false gives
    // "ef0:" and true gives "ms0:".
    Settings.PSPGoUseMS0 = c.useMs0;
    result = PrepareShotFolder(ShotFolderPath);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  EXPECT_EQ(result, 1);
  EXPECT_EQ(ShotFolderBuilt, 1);
  EXPECT_STREQ(ShotFolderPath, c.path);
  // The path alone would not show that anything was made, so the directory is looked up on the
  // host as well.
  EXPECT_TRUE(std::filesystem::is_directory(handheld.Host(c.path)));
}

INSTANTIATE_TEST_SUITE_P(
    Roots, PrepareShotFolderTest,
    ::testing::Values(FolderCase{0x100, 1, false, "ms0:/PSP/SCREENSHOT/XMB"},
                      FolderCase{0x200, 1, false, "ms0:/PSP/SCREENSHOT/Homebrew"},
                      FolderCase{0x300, 0, false, "ms0:/PSP/SCREENSHOT/Homebrew"},
                      FolderCase{0x200, 4, false, "ef0:/PSP/SCREENSHOT/Homebrew"},
                      FolderCase{0x100, 4, false, "ef0:/PSP/SCREENSHOT/XMB"},
                      FolderCase{0x200, 4, true, "ms0:/PSP/SCREENSHOT/Homebrew"},
                      // Only the PSP go has internal storage: the setting
                      // means nothing elsewhere.
                      FolderCase{0x200, 3, true, "ms0:/PSP/SCREENSHOT/Homebrew"},
                      FolderCase{0x200, 5, false, "ms0:/PSP/SCREENSHOT/Homebrew"}));

TEST(PrepareShotFolderOnceTest, LaterCallsMakeNoPlatformCallUntilCleared) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  // The lambda needs the machine, but the machine is built from the scenario that already holds
  // the lambda. The pointer closes that circle and must be set before RunUntil.
  sim::Machine* machine = nullptr;
  int32_t second = -1;
  // Starting at 1 means the expected 0 can only come from the subtraction in the thread.
  uint64_t callsDuringSecond = 1;
  std::string afterSecond;
  int32_t rebuilt = -1;
  AddDirectThread(handheld.scenario, [&] {
    PrepareShotFolder(ShotFolderPath);
    uint64_t before = machine->KernelCalls();
    second = PrepareShotFolder(ShotFolderPath);
    callsDuringSecond = machine->KernelCalls() - before;
    // Copied at once, because the rebuild below writes over the same buffer.
    afterSecond = ShotFolderPath;
    // A new build starts from the root, whatever the buffer held.
    std::memset(ShotFolderPath, 'x', sizeof ShotFolderPath - 1);
    // With the flag cleared the next call builds again and returns 1. The fill before it spared
    // the last byte, so an earlier terminator there survives.
    ShotFolderBuilt = 0;
    rebuilt = PrepareShotFolder(ShotFolderPath);
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(100 * kMs);

  EXPECT_EQ(second, 0);
  EXPECT_EQ(callsDuringSecond, 0u);
  EXPECT_EQ(afterSecond, "ms0:/PSP/SCREENSHOT/Homebrew");
  EXPECT_EQ(rebuilt, 1);
  EXPECT_STREQ(ShotFolderPath, "ms0:/PSP/SCREENSHOT/Homebrew");
}

// A stick without its "PSP" folder gets every level, the outermost first.
TEST(PrepareShotFolderOnceTest, CreatesEveryMissingLevel) {
  UseDefaultSettings();
  Handheld handheld;
  // This takes away everything below "PSP" too, so three levels have to be made: PSP, SCREENSHOT
  // and XMB.
  std::filesystem::remove_all(handheld.Host("ms0:/PSP"));
  int32_t result = -1;
  AddDirectThread(handheld.scenario, [&] { result = PrepareShotFolder(ShotFolderPath); });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  EXPECT_EQ(result, 1);
  EXPECT_TRUE(std::filesystem::is_directory(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")));
}

// A failed creation is not retried within the launch.
TEST(PrepareShotFolderOnceTest, FailedCreationStillCountsAsBuilt) {
  UseDefaultSettings();
  Handheld handheld;
  // A file where the folder should be: no level below it can be made.
  std::filesystem::remove_all(handheld.Host("ms0:/PSP"));
  test_support::WriteHostFile(handheld.Host("ms0:/PSP"), "not a folder");
  int32_t first = -1;
  int32_t second = -1;
  AddDirectThread(handheld.scenario, [&] {
    first = PrepareShotFolder(ShotFolderPath);
    second = PrepareShotFolder(ShotFolderPath);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  // The result tells that a build was made, not that the folder exists: it is 1 here although no
  // level could be created.
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  EXPECT_STREQ(ShotFolderPath, "ms0:/PSP/SCREENSHOT/XMB");
  // The file in the way must survive; it is neither deleted nor replaced by a folder.
  EXPECT_TRUE(std::filesystem::is_regular_file(handheld.Host("ms0:/PSP")));
}

// The settings text goes into the settings file before boot. The file is a device path, used both
// to match the write stream and, through Host, to read the PNG back.
struct LandingCase {
  const char* name;
  int32_t appType;
  int32_t model;
  const char* settings;
  const char* file;
};

void PrintTo(const LandingCase& c, std::ostream* out) {
  *out << c.name;
}

class ShotLandingTest : public ::testing::TestWithParam<LandingCase> {
 protected:
  void SetUp() override { UseDefaultSettings(); }
};

// The whole road of a shot at 09:30:07 on 5 January 2024.
TEST_P(ShotLandingTest, ShotLandsInItsFolderUnderItsTime) {
  LandingCase c = GetParam();
  Handheld handheld;
  handheld.WriteSettings(c.settings);
  handheld.InstallModule();
  handheld.scenario.applicationType = c.appType;
  handheld.scenario.model = c.model;
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  handheld.scenario.presses = {{kButtonNote, 300 * kMs, 350 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);

  // An ASSERT, since the next line indexes the first stream and must not run on an empty list.
  ASSERT_EQ(WriteStreams(machine).size(), 1u);
  EXPECT_EQ(WriteStreams(machine)[0].devicePath, c.file);
  EXPECT_TRUE(ReadPng(handheld.Host(c.file)).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Places, ShotLandingTest,
    ::testing::Values(
        LandingCase{"SystemMenu", 0x100, 1, "", "ms0:/PSP/SCREENSHOT/XMB/20240105093007.png"},
        LandingCase{"Game", 0x200, 1, "", "ms0:/PSP/SCREENSHOT/Homebrew/20240105093007.png"},
        LandingCase{"PspGo", 0x200, 4, "", "ef0:/PSP/SCREENSHOT/Homebrew/20240105093007.png"},
        LandingCase{"PspGoOnMemoryStick", 0x200, 4, "PSPGoUseMS0 = true\r\n",
                    "ms0:/PSP/SCREENSHOT/Homebrew/20240105093007.png"},
        LandingCase{"Template", 0x200, 1, "ScreenshotName = \"shot-%hour-%hour.png\"\r\n",
                    "ms0:/PSP/SCREENSHOT/Homebrew/shot-09-09.png"}),
    [](const ::testing::TestParamInfo<LandingCase>& param) { return param.param.name; });

TEST(ShotLandingOnceTest, TwoShotsInOneSecondLeaveTwoFiles) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 7};
  // Each capture takes about half a second: the second starts at the first
  // poll after the first one, still within the clock's second.
  handheld.scenario.presses = {{kButtonNote, 100 * kMs, 800 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1500 * kMs);

  EXPECT_EQ(WriteStreams(machine).size(), 2u);
  std::vector<std::filesystem::path> files = FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew"));
  ASSERT_EQ(files.size(), 2u);
  // The files are expected in name order: '-' sorts before '.', so the second shot comes first.
  EXPECT_EQ(files[0].filename(), "20240105093007-2.png");
  EXPECT_EQ(files[1].filename(), "20240105093007.png");
}

}  // namespace
}  // namespace capture_test
