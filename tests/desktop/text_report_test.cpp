// The text report for a person: one short line per shot, a run of skipped
// polls in one line, the rest under --verbose (the combination by its button
// names, the handheld's own figures on --cpu mips), and a summary after many
// shots.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
    const CommandResult result = RunSim(work.path(), {"--press", "UP@1", "--verbose"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(LineWith(result.out, "settings: ").find(shown), std::string::npos) << result.out;
  }
}

// The instructions of each shot, and each handheld thread's instructions and
// stack, as the JSON report has them.
TEST(TextReport, OnTheHandheldsProcessorShowsItsOwnFigures) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--cpu", "mips", "--no-frame", "--verbose"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(std::regex_search(
      LineWith(result.out, "  file "),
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
  const CommandResult result = RunSim(work.path(), {"--verbose"});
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
  EXPECT_EQ(summary.rfind("summary: 3 shots (3 kept), frame restored in 3 of 3, held ", 0), 0u)
      << result.out;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The widest line the default template's shots may take.
constexpr size_t kShotLineColumns = 110;

struct ShotLineCase {
  const char* label;
  std::vector<std::string> args;
  const char* start;  // how the first shot's line begins
  const char* end;    // and how it ends
};

// Each shot in one line: when, which path, how long the game was held, the
// frames it lost, the file, its bytes, and whether it is kept; a failure
// says so first.
TEST(TextReport, EachShotInOneShortLine) {
  const ShotLineCase cases[] = {
      {"kept", {"--press", "NOTE@1"}, "1.0", " bytes, kept"},
      {"stick full", {"--ms-free", "600"}, "FAILED 1.0", ".png, no file kept"},
  };
  for (const ShotLineCase& c : cases) {
    SCOPED_TRACE(c.label);
    test_support::TempDir work;
    const CommandResult result = RunSim(work.path(), c.args);
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string line = Lines(result.out).at(0);
    EXPECT_EQ(line.rfind(c.start, 0), 0u) << line;
    EXPECT_TRUE(std::regex_search(
        line, std::regex(" (quick|held), held [0-9]+\\.[0-9] ms, [0-9]+ frames? lost: ms0:/")))
        << line;
    EXPECT_EQ(line.substr(line.size() - std::string(c.end).size()), c.end) << line;
    EXPECT_LE(line.size(), kShotLineColumns) << line;
  }
}

// A held combination: the polls between two shots that took none are one
// line, and the figures beyond the shots come with --verbose alone.
TEST(TextReport, PollsBetweenShotsInOneLineAndTheRestWhenVerbose) {
  test_support::TempDir work;
  const std::vector<std::string> args = {"--press", "NOTE@1:1"};
  const nlohmann::json report = RunSimJson(work.path(), args);
  const CommandResult plain = RunSim(work.path(), args);
  ASSERT_EQ(plain.status, 0) << plain.err;
  size_t polls = 0;
  std::string previous;
  for (const std::string& line : Lines(plain.out)) {
    std::smatch run;
    if (std::regex_match(line, run, std::regex("([0-9]+) polls from .* took no shot: .*"))) {
      EXPECT_EQ(previous.find("took no shot"), std::string::npos) << plain.out;
      polls += std::stoul(run[1]);
    } else if (line.rfind("poll at ", 0) == 0) {
      EXPECT_EQ(previous.find("took no shot"), std::string::npos) << plain.out;
      ++polls;
    }
    previous = line;
  }
  EXPECT_GT(polls, 1u) << plain.out;
  EXPECT_EQ(polls, report["skipped_polls"].size()) << plain.out;
  EXPECT_EQ(plain.out.find("partitions ("), std::string::npos) << plain.out;
  EXPECT_EQ(plain.out.find("settings: "), std::string::npos) << plain.out;

  const CommandResult verbose = RunSim(work.path(), {"--press", "NOTE@1:1", "--verbose"});
  ASSERT_EQ(verbose.status, 0) << verbose.err;
  for (const char* part : {"  file ", "partitions (", "host stacks ", "settings: ", "game id: "})
    EXPECT_NE(verbose.out.find(part), std::string::npos) << part << "\n" << verbose.out;
}

}  // namespace
}  // namespace desktop_test
