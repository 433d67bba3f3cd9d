// The settings file beside the module, as a user meets it: created with the
// defaults on a fresh stick, read back untouched, and acting on the plugin.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

// Joined to each test's own TempDir, so no test meets another's file. The simulator takes ms0
// below the work folder as the memory stick when no other is named.
constexpr const char* kSettingsFile = "ms0/seplugins/Vistrel-png.ini";

// Both runs share one work folder: the first finds no stick and has the file written, the second
// must load that same file and report equal settings.
TEST(SettingsFile, FreshStickGetsTheSixDefaultLinesAndKeepsThem) {
  test_support::TempDir work;
  const nlohmann::json first = RunSimJson(work.path(), {});
  const std::filesystem::path file = work.path() / kSettingsFile;
  const std::string written = test_support::ReadHostFile(file);
  // Compared byte for byte, so order, spacing and CRLF line ends count. QuickCapture and ShotFlash
  // have defaults too but get no line here.
  EXPECT_EQ(written,
            "CreatePic1 = true\r\n"
            "PSPGoUseMS0 = false\r\n"
            "XMBClearCache = true\r\n"
            "ScreenshotKey = NOTE\r\n"
            "KeyTimeout = 0\r\n"
            "ScreenshotName = \"%year%month%day%hour%minutes%seconds.png\"\r\n");
  // Taken between the runs, because equal bytes alone would not reveal a second run that rewrote
  // the file with the same contents.
  const auto writtenAt = std::filesystem::last_write_time(file);

  const nlohmann::json second = RunSimJson(work.path(), {});
  EXPECT_EQ(test_support::ReadHostFile(file), written);
  EXPECT_EQ(std::filesystem::last_write_time(file), writtenAt);
  EXPECT_EQ(second["settings"], first["settings"]);
  // The report gives the key as a button mask and the name without the quotes it has in the file.
  EXPECT_EQ(second["settings"]["ScreenshotKey"], 0x800000);
  EXPECT_EQ(second["settings"]["ScreenshotName"], "%year%month%day%hour%minutes%seconds.png");
}

// The report takes the plugin's settings record whole on both CPUs: on the
// handheld's build from the module's memory, by symbol. Every key off its
// default, then every key at it (a member left out reads as 0, the default
// of some), and each run ends before the first poll that could take a shot.
TEST(SettingsFile, ReportedAlikeOnBothCpus) {
  struct Case {
    std::string ini;
    nlohmann::json settings;
  };
  // SELECT is 0x1 and START 0x8, so the combination reads 0x9. 4000000000 lies above the signed
  // 32-bit limit of 2147483647 but below 2^32, so a signed read on either CPU would show.
  const Case cases[] = {
      {"CreatePic1 = false\r\nPSPGoUseMS0 = true\r\nXMBClearCache = false\r\n"
       "ScreenshotKey = SELECT + START\r\nKeyTimeout = 4000000000\r\n"
       "ScreenshotName = \"%hour-%minutes.png\"\r\nQuickCapture = false\r\nShotFlash = false\r\n",
       {{"CreatePic1", false},
        {"PSPGoUseMS0", true},
        {"XMBClearCache", false},
        {"ScreenshotKey", 0x9},
        {"KeyTimeout", 4000000000u},
        {"ScreenshotName", "%hour-%minutes.png"},
        {"QuickCapture", false},
        {"ShotFlash", false}}},
      {"# the defaults\r\n",
       {{"CreatePic1", true},
        {"PSPGoUseMS0", false},
        {"XMBClearCache", true},
        {"ScreenshotKey", 0x800000},
        {"KeyTimeout", 0},
        {"ScreenshotName", "%year%month%day%hour%minutes%seconds.png"},
        {"QuickCapture", true},
        {"ShotFlash", true}}},
  };
  for (const Case& c : cases) {
    std::map<std::string, nlohmann::json> reported;
    for (const char* cpu : {"host", "mips"}) {
      test_support::TempDir work;
      std::filesystem::create_directories(work.path() / "ms0/PSP");
      test_support::WriteHostFile(work.path() / kSettingsFile, c.ini);
      reported[cpu] = RunSimJson(work.path(), {"--cpu", cpu, "--run-for", "0.3"})["settings"];
      // Checked against fixed values as well, since comparing the CPUs with each other would pass
      // if both were wrong alike. A key missing from the report reads as null and fails here.
      for (const auto& [key, value] : c.settings.items())
        EXPECT_EQ(reported[cpu][key], value) << cpu << ": " << key;
    }
    // Every key, those added later too.
    EXPECT_EQ(reported["mips"], reported["host"]) << c.ini;
  }
}

// One row: the file's text, the extra arguments and what the run must show. The shot count is
// exact, not a minimum.
struct SettingsCase {
  const char* label;
  const char* ini;
  std::vector<std::string> args;
  size_t shots;
  const char* shotPath;  // null: any
  int cacheClears;       // -1: any
};

class SettingsAct : public testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsAct, OnTheRunningPlugin) {
  const SettingsCase c = GetParam();
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/PSP");
  test_support::WriteHostFile(work.path() / kSettingsFile, c.ini);
  std::vector<std::string> args = c.args;
  // A fixed clock makes names predictable: booted at 09:30:06, a shot about a second later is
  // named 20240105093007.png.
  args.insert(args.end(), {"--clock", "2024-01-05 09:30:06"});

  const nlohmann::json report = RunSimJson(work.path(), args);
  ASSERT_EQ(report["shots"].size(), c.shots) << report.dump();
  // Only the first shot's path is compared, so a row that gives a path must expect at least one
  // shot. The assertion above then keeps index 0 in range.
  if (c.shotPath) {
    EXPECT_EQ(report["shots"][0]["path"], c.shotPath);
  }
  if (c.cacheClears >= 0) {
    EXPECT_EQ(report["cache_clears"], c.cacheClears);
  }
  // The rows set one key and end lines with a bare LF, so a file filled up with defaults or
  // rewritten with CRLF would differ.
  EXPECT_EQ(test_support::ReadHostFile(work.path() / kSettingsFile), c.ini);
}

// Rows with no arguments still expect a shot, from the simulator's default press at 1 s.
// KeyTimeout is in microseconds: NOTE held from 1 s to 3.5 s with 1000000 shoots at about 1, 2 and
// 3 s. Model 4 is the PSP Go, where PSPGoUseMS0 chooses between ms0: and ef0:.
INSTANTIATE_TEST_SUITE_P(
    Keys, SettingsAct,
    testing::Values(SettingsCase{"ComboIgnoresNoteAlone",
                                 "ScreenshotKey = SELECT + START\n",
                                 {"--press", "NOTE@1"},
                                 0,
                                 nullptr,
                                 0},
                    SettingsCase{"ComboShoots",
                                 "ScreenshotKey = SELECT + START\n",
                                 {"--press", "SELECT+START@1"},
                                 1,
                                 nullptr,
                                 -1},
                    // A second apart, longer than a capture: three shots, not five.
                    SettingsCase{"TimeoutSpacesHeldShots",
                                 "KeyTimeout = 1000000\n",
                                 {"--press", "NOTE@1:2.5"},
                                 3,
                                 nullptr,
                                 -1},
                    SettingsCase{"NameTemplate",
                                 "ScreenshotName = \"shot_%hour%minutes.png\"\n",
                                 {},
                                 1,
                                 "ms0:/PSP/SCREENSHOT/XMB/shot_0930.png",
                                 -1},
                    SettingsCase{"PspGoOnMemoryStick",
                                 "PSPGoUseMS0 = true\n",
                                 {"--model", "4"},
                                 1,
                                 "ms0:/PSP/SCREENSHOT/XMB/20240105093007.png",
                                 -1},
                    SettingsCase{"PspGoOnInternalStorage",
                                 "PSPGoUseMS0 = false\n",
                                 {"--model", "4"},
                                 1,
                                 "ef0:/PSP/SCREENSHOT/XMB/20240105093007.png",
                                 -1},
                    SettingsCase{"NoCacheRequest", "XMBClearCache = false\n", {}, 1, nullptr, 0}),
    [](const testing::TestParamInfo<SettingsCase>& tested) {
      // GoogleTest builds the test's name from the label, so labels must be unique and hold only
      // letters, digits or underscores.
      return std::string(tested.param.label);
    });

}  // namespace
}  // namespace desktop_test
