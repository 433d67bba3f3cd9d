// The text report for a person: the combination by its button names, the
// handheld's own figures on --cpu mips, and a summary after many shots.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

std::string LineWith(const std::string& text, const std::string& part) {
  const size_t at = text.find(part);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return text.substr(from, text.find('\n', at) - from);
}

std::string LastLine(const std::string& text) {
  const size_t end = text.find_last_not_of('\n');
  const size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end - start);
}

TEST(TextReport, NamesTheCombinationsButtons) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "ScreenshotKey=NOTE "},
      {"ScreenshotKey = SELECT + START\r\n", "ScreenshotKey=SELECT+START "},
  };
  for (const auto& [settings, shown] : cases) {
    SCOPED_TRACE(shown);
    test_support::TempDir work;
    if (*settings != '\0') {
      test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini", settings);
    }
    const CommandResult result = RunSim(work.path(), {"--press", "UP@1"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(LineWith(result.out, "settings: ").find(shown), std::string::npos) << result.out;
  }
}

// The instructions of each shot, and each handheld thread's instructions and
// stack, as the JSON report has them.
TEST(TextReport, OnTheHandheldsProcessorShowsItsOwnFigures) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--cpu", "mips", "--no-frame"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::regex_search(
      LineWith(result.out, "shot at "),
      std::regex(" us of virtual time( \\([^)]*\\))?, [1-9][0-9]* instructions, ")))
      << result.out;
  const std::string threads = LineWith(result.out, "handheld threads ");
  EXPECT_TRUE(
      std::regex_search(threads, std::regex(" Vistrel-png: [1-9][0-9]*, [1-9][0-9]* / 4096;")))
      << result.out;
  EXPECT_TRUE(
      std::regex_search(threads, std::regex(" PBPThread: [1-9][0-9]*, [1-9][0-9]* / 4096;")))
      << result.out;
}

TEST(TextReport, HostRunShowsNoHandheldFigures) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("handheld threads"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("instructions"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("summary:"), std::string::npos) << result.out;
}

TEST(TextReport, ManyShotsEndWithASummary) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini",
                              "ScreenshotName = \"%hour%minutes.png\"\r\n");
  const CommandResult result =
      RunSim(work.path(), {"--clock", "2024-01-05 09:30:00", "--press", "NOTE@1", "--press",
                           "NOTE@2", "--press", "NOTE@3"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string summary = LastLine(result.out);
  EXPECT_EQ(summary.rfind("summary: 3 shots (1 kept, 2 replaced by a later shot, 0 without a "
                          "file), 0 whose file did not open; frame restored in 3 of 3; ",
                          0),
            0u)
      << result.out;
}

}  // namespace
}  // namespace desktop_test
