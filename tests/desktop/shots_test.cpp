// When the shots come and what they are called: the clock at boot names the
// file, a held combination repeats, the controller stamp may wrap, and a
// Memory Stick that exists keeps its settings file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr uint64_t kPollUs = 100000;   // the watcher sleeps this long after each poll
constexpr uint64_t kVblankUs = 16684;  // one frame at 59.94 Hz, rounded up
constexpr uint64_t kShotEndUs = 5000;  // what follows a shot's file: rename, cache request
constexpr uint64_t kStampWrap = uint64_t{1} << 32;

std::vector<uint64_t> TriggerTimes(const nlohmann::json& report) {
  std::vector<uint64_t> times;
  for (const auto& shot : report["shots"]) times.push_back(shot["t_us"].get<uint64_t>());
  return times;
}

// Shots of a held combination come at the first poll after each shot's file
// is closed: never before the close, and at most one poll's sleep after it
// (the held path sleeps right after its capture; the quick path's encode
// closes the file while the watcher sleeps).
void ExpectRepeatsOnePollApart(const nlohmann::json& report) {
  const nlohmann::json& shots = report["shots"];
  for (size_t i = 1; i < shots.size(); ++i) {
    const uint64_t closed =
        shots[i - 1]["t_us"].get<uint64_t>() + shots[i - 1]["encode_virtual_us"].get<uint64_t>();
    const uint64_t next = shots[i]["t_us"].get<uint64_t>();
    EXPECT_GT(next, closed) << "shot " << i;
    EXPECT_LE(next, closed + kPollUs + kShotEndUs) << "shot " << i;
  }
}

struct ClockCase {
  const char* label;
  const char* clockAtBoot;
  const char* fileName;  // the shot one second or so after boot
};

void PrintTo(const ClockCase& c, std::ostream* os) {
  *os << c.clockAtBoot;
}

class ClockAtBoot : public testing::TestWithParam<ClockCase> {};

TEST_P(ClockAtBoot, NamesTheShot) {
  const ClockCase c = GetParam();
  test_support::TempDir work;
  const nlohmann::json report =
      RunSimJson(work.path(), {"--clock", c.clockAtBoot, "--press", "NOTE@1"});
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  const std::string want = std::string("ms0:/PSP/SCREENSHOT/XMB/") + c.fileName;
  EXPECT_EQ(report["shots"][0]["path"], want);
  EXPECT_TRUE(std::filesystem::exists(work.path() / "ms0/PSP/SCREENSHOT/XMB" / c.fileName));
}

INSTANTIATE_TEST_SUITE_P(
    Dates, ClockAtBoot,
    testing::Values(ClockCase{"Plain", "2024-01-05 09:30:06", "20240105093007.png"},
                    ClockCase{"IntoNewYear", "2024-12-31 23:59:59", "20250101000000.png"},
                    ClockCase{"IntoLeapDay", "2024-02-28 23:59:59", "20240229000000.png"}),
    [](const testing::TestParamInfo<ClockCase>& tested) {
      return std::string(tested.param.label);
    });

TEST(HeldCombination, ShootsAgainOnePollAfterEachCapture) {
  for (const char* settings : {"", "QuickCapture = false\r\n"}) {
    test_support::TempDir work;
    test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini", settings);
    std::filesystem::create_directories(work.path() / "ms0/PSP");
    const nlohmann::json report = RunSimJson(work.path(), {"--press", "NOTE@1:1.5"});
    const std::vector<uint64_t> times = TriggerTimes(report);
    ASSERT_GE(times.size(), 3u) << settings << report.dump();
    EXPECT_GE(times.front(), 1000000u);
    EXPECT_LT(times.front(), 1000000u + kPollUs + kVblankUs);
    EXPECT_LT(times.back(), 2500000u);
    ExpectRepeatsOnePollApart(report);
  }
}

TEST(HeldCombination, WithOtherButtonsStillShoots) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), {"--press", "cross+Note+L_TRI@1"});
  EXPECT_EQ(report["shots"].size(), 1u) << report.dump();
}

TEST(ControllerStamp, WrappingBeforeTheFirstShotStillShoots) {
  test_support::TempDir work;
  // The stamp passes 2^32 at 0.9 s, before NOTE at 1 s.
  const std::string start = std::to_string(kStampWrap - 900000);
  const nlohmann::json report = RunSimJson(work.path(), {"--stamp-start", start});
  EXPECT_EQ(report["shots"].size(), 1u) << report.dump();
}

TEST(ControllerStamp, WrappingWhileHeldKeepsRepeating) {
  test_support::TempDir work;
  // The stamp passes 2^32 at 1.5 s, in the middle of a two-second hold.
  const std::string start = std::to_string(kStampWrap - 1500000);
  const nlohmann::json report =
      RunSimJson(work.path(), {"--stamp-start", start, "--press", "NOTE@1:2"});
  const std::vector<uint64_t> times = TriggerTimes(report);
  ASSERT_GE(times.size(), 3u) << report.dump();
  EXPECT_LT(times.front(), 1500000u);
  EXPECT_GT(times.back(), 1500000u);
  ExpectRepeatsOnePollApart(report);
}

TEST(MemoryStick, ThatExistsIsUsedAsItStands) {
  test_support::TempDir work;
  const std::filesystem::path stick = work.Sub("stick");
  std::filesystem::create_directories(stick / "PSP");
  test_support::WriteHostFile(stick / "seplugins/Vistrel-png.ini",
                              "KeyTimeout = 500000\r\nScreenshotName = \"shot.png\"\r\n");
  test_support::WriteHostFile(stick / "keep.txt", "mine");

  const nlohmann::json report = RunSimJson(work.path(), {"--ms", "stick", "--press", "NOTE@1:1.5"});
  EXPECT_EQ(report["settings"]["KeyTimeout"], 500000);
  EXPECT_EQ(report["settings"]["ScreenshotName"], "shot.png");
  const std::vector<uint64_t> times = TriggerTimes(report);
  ASSERT_GE(times.size(), 2u) << report.dump();
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GT(times[i] - times[i - 1], 500000u);
  EXPECT_EQ(report["shots"][0]["path"], "ms0:/PSP/SCREENSHOT/XMB/shot.png");
  EXPECT_TRUE(std::filesystem::exists(stick / "PSP/SCREENSHOT/XMB/shot.png"));
  EXPECT_EQ(test_support::ReadHostFile(stick / "keep.txt"), "mine");
  EXPECT_FALSE(std::filesystem::exists(work.path() / "ms0"));
}

// Shots of one name: each takes the next free one, and every one is kept.
TEST(ShotName, SharedByThreeShotsGivesThreeFiles) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini",
                              "ScreenshotName = \"shot.png\"\r\n");
  const nlohmann::json report =
      RunSimJson(work.path(), {"--press", "NOTE@1", "--press", "NOTE@2", "--press", "NOTE@3"});
  ASSERT_EQ(report["shots"].size(), 3u) << report.dump();
  const char* const names[] = {"shot.png", "shot-2.png", "shot-3.png"};
  for (size_t i = 0; i < 3; ++i) {
    const nlohmann::json& shot = report["shots"][i];
    EXPECT_EQ(shot["path"], std::string("ms0:/PSP/SCREENSHOT/XMB/") + names[i]);
    EXPECT_EQ(shot["kept"], true) << i;
    EXPECT_EQ(shot["replaced"], false) << i;
  }
  const CommandResult human = RunSim(work.path(), {"--press", "NOTE@1", "--press", "NOTE@2"});
  ASSERT_EQ(human.status, 0) << human.err;
  EXPECT_NE(human.out.find("shot-5.png"), std::string::npos) << human.out;
}

TEST(MemoryStick, ThatIsMissingIsCreatedFormatted) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--ms", "new/stick", "--ef", "new/internal",
                                                    "--model", "4", "--press", "UP@1"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::filesystem::is_directory(work.path() / "new/stick/PSP"));
  EXPECT_TRUE(std::filesystem::is_directory(work.path() / "new/internal/PSP"));
}

// FAT ignores letter case: the stick's own folders take the shots.
TEST(MemoryStick, WithFoldersInLowerCaseTakesTheShotsIntoThem) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/psp/screenshot");
  const nlohmann::json report = RunSimJson(work.path(), {"--press", "NOTE@1"});
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  const std::filesystem::path file = report["shots"][0]["file"].get<std::string>();
  EXPECT_EQ(file.parent_path(), work.path() / "ms0/psp/screenshot/XMB");
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
  EXPECT_FALSE(std::filesystem::exists(work.path() / "ms0/PSP"));
}

// FAT has no links: a link on the stick named like the shot's temporary file
// and leading to the settings file is not written through; the shot is lost,
// the settings stay.
TEST(MemoryStick, ALinkNamedLikeAShotsTemporaryFileIsNotWrittenThrough) {
  test_support::TempDir work;
  const std::filesystem::path settings = work.path() / "ms0/seplugins/Vistrel-png.ini";
  const std::string lines =
      "CreatePic1 = true\r\nPSPGoUseMS0 = false\r\nXMBClearCache = true\r\n"
      "ScreenshotKey = NOTE\r\nKeyTimeout = 0\r\nScreenshotName = \"shot.png\"\r\n";
  test_support::WriteHostFile(settings, lines);
  const std::filesystem::path folder = work.path() / "ms0/PSP/SCREENSHOT/XMB";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(symlink("../../../seplugins/Vistrel-png.ini", (folder / "shot.png.tmp").c_str()), 0);

  const nlohmann::json report = RunSimJson(work.path(), {"--press", "NOTE@1"});
  EXPECT_EQ(test_support::ReadHostFile(settings), lines);
  EXPECT_FALSE(std::filesystem::exists(folder / "shot.png")) << report.dump();
}

TEST(InternalStorage, IsMadeOnlyOnThePspGo) {
  test_support::TempDir work;
  const CommandResult result =
      RunSim(work.path(), {"--ef", "internal", "--model", "3", "--press", "UP@1"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(std::filesystem::exists(work.path() / "internal"));
}

}  // namespace
}  // namespace desktop_test
