// The file-name template: ReplaceAll's substitution rules, and the shot path
// built from one clock reading without ever passing its 128 bytes.
#include "storage/shot_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "settings/plugin_settings.h"

namespace capture_test {
namespace {

// Checks the text substitution on its own and then the path building that fills a folder and
// template from the clock. ReplaceAll runs directly on local buffers, while BuildShotPath needs
// the clock service and so runs on a simulated handheld's thread, mostly through BuildOn. That
// helper puts the template into the global Settings before the call, and surrounds the output with
// a known pattern to show a write past its end. The last test slows the kernel calls to catch a
// path put together from two clock readings.
struct ReplaceCase {
  const char* name;
  const char* text;
  const char* find;
  const char* replacement;
  const char* result;
  int32_t count;
};

void PrintTo(const ReplaceCase& c, std::ostream* out) {
  *out << c.name;
}

class ReplaceAllTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllTest, ReplacesEveryOccurrenceLeftToRight) {
  ReplaceCase c = GetParam();
  // ReplaceAll edits in place and is given no size, so the caller must leave room for growth. 64
  // bytes hold every result in the table.
  char text[64] = {};
  std::strcpy(text, c.text);
  EXPECT_EQ(ReplaceAll(text, c.find, c.replacement), c.count);
  EXPECT_STREQ(text, c.result);
}

// The count is of changes made. "aaaaa" holds two separate "aa" pairs and a spare "a", giving
// "bba" and 2, while replacing "%d" by itself counts 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAllTest,
    ::testing::Values(ReplaceCase{"Growth", "a%yb", "%y", "2024", "a2024b", 1},
                      ReplaceCase{"Shrinkage", "<%minutes>", "%minutes", "07", "<07>", 1},
                      ReplaceCase{"Repeated", "%h-%h-%h", "%h", "09", "09-09-09", 3},
                      ReplaceCase{"Adjacent", "%h%h", "%h", "9", "99", 2},
                      ReplaceCase{"NonOverlapping", "aaaaa", "aa", "b", "bba", 2},
                      // The search goes on after the inserted text, not inside it.
                      ReplaceCase{"ReplacementHoldsFind", "aXa", "a", "aa", "aaXaa", 2},
                      ReplaceCase{"Deletion", "x%dy%d", "%d", "", "xy", 2},
                      ReplaceCase{"AtBothEnds", "%s middle %s", "%s", "07", "07 middle 07", 2},
                      ReplaceCase{"Absent", "no placeholder", "%year", "2024", "no placeholder", 0},
                      ReplaceCase{"CaseSensitive", "%Year %YEAR", "%year", "2024", "%Year %YEAR",
                                  0},
                      ReplaceCase{"EmptyFind", "abc", "", "x", "abc", 0},
                      ReplaceCase{"FindEqualsReplacement", "%d%d", "%d", "%d", "%d%d", 0},
                      ReplaceCase{"EmptyText", "", "%d", "01", "", 0}),
    [](const ::testing::TestParamInfo<ReplaceCase>& param) { return param.param.name; });

// Each argument is made null in turn; the result is 0 and the text stays as it was.
TEST(ReplaceAllAbsentTest, AbsentArgumentsChangeNothing) {
  char text[] = "%day";
  EXPECT_EQ(ReplaceAll(nullptr, "%day", "05"), 0);
  EXPECT_EQ(ReplaceAll(text, nullptr, "05"), 0);
  EXPECT_EQ(ReplaceAll(text, "%day", nullptr), 0);
  EXPECT_STREQ(text, "%day");
}

struct PathCase {
  const char* name;
  sim::DateTime clock;
  const char* folder;
  const char* name_template;
  std::string path;
};

void PrintTo(const PathCase& c, std::ostream* out) {
  *out << c.name;
}

class BuildShotPathTest : public ::testing::TestWithParam<PathCase> {
 protected:
  void SetUp() override { UseDefaultSettings(); }
};

constexpr size_t kGuard = 32;

// Runs BuildShotPath on the handheld into a 128-byte output followed by guard
// bytes; gives the output and whether the guard bytes stayed as they were.
std::string BuildOn(const sim::DateTime& clock, const std::string& folder,
                    const std::vector<char>& nameTemplate, bool* guardIntact) {
  Handheld handheld;
  handheld.scenario.clock = clock;
  // The output area is filled with '#' as well, so a missing terminator would show as trailing '#'
  // characters in the returned path.
  std::vector<char> output(kShotFilePathSize + kGuard, '#');
  AddDirectThread(handheld.scenario, [&] {
    // All kScreenshotNameSize bytes are copied, so the vector must be at least that long. A string
    // copy would not do: one test passes a template with no terminator.
    std::memcpy(Settings.ScreenshotName, nameTemplate.data(), kScreenshotNameSize);
    BuildShotPath(folder.c_str(), output.data());
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);
  *guardIntact =
      std::string(output.begin() + kShotFilePathSize, output.end()) == std::string(kGuard, '#');
  // The search for the terminator stops at the output's size, so the guard bytes never become part
  // of the result.
  return std::string(output.data(), strnlen(output.data(), kShotFilePathSize));
}

std::vector<char> Template(const char* text) {
  std::vector<char> bytes(kScreenshotNameSize, '\0');
  // One byte fewer than the buffer is copied, so the last zero stays as terminator and a longer
  // text is cut.
  std::strncpy(bytes.data(), text, kScreenshotNameSize - 1);
  return bytes;
}

TEST_P(BuildShotPathTest, PlaceholdersFilledFromOneReading) {
  PathCase c = GetParam();
  bool guardIntact = false;
  EXPECT_EQ(BuildOn(c.clock, c.folder, Template(c.name_template), &guardIntact), c.path);
  EXPECT_TRUE(guardIntact);
}

const sim::DateTime kJanuary5{2024, 1, 5, 9, 30, 7};

// Placeholders are filled across the whole path, folder included: "ms0:/%day" with "%seconds"
// gives "ms0:/05/07". A placeholder must match in full and in case, so "%min" and "%Year" stay.
// The year is not held to four digits.
INSTANTIATE_TEST_SUITE_P(
    Templates, BuildShotPathTest,
    ::testing::Values(
        PathCase{"Default", kJanuary5, "ms0:/PSP/SCREENSHOT/ABCD12345",
                 "%year%month%day%hour%minutes%seconds.png",
                 "ms0:/PSP/SCREENSHOT/ABCD12345/20240105093007.png"},
        PathCase{"Repeated", kJanuary5, "ms0:/PSP/SCREENSHOT/XMB", "%hour-%hour",
                 "ms0:/PSP/SCREENSHOT/XMB/09-09"},
        PathCase{"NearMisses", kJanuary5, "ms0:/F", "%Year%MONTH%min%ms%.png",
                 "ms0:/F/%Year%MONTH%min%ms%.png"},
        PathCase{"NoPlaceholders", kJanuary5, "ms0:/F", "shot.png", "ms0:/F/shot.png"},
        PathCase{"FolderPartToo", kJanuary5, "ms0:/%day", "%seconds", "ms0:/05/07"},
        PathCase{"LateInTheYear", sim::DateTime{1999, 12, 31, 23, 59, 58}, "ms0:/F",
                 "%day.%month.%year %hour:%minutes:%seconds", "ms0:/F/31.12.1999 23:59:58"},
        PathCase{"YearOfFiveDigits", sim::DateTime{12345, 6, 7, 8, 9, 10}, "ms0:/F", "%year",
                 "ms0:/F/12345"}),
    [](const ::testing::TestParamInfo<PathCase>& param) { return param.param.name; });

// Inputs past their sizes: the path is cut at 127 characters and nothing is
// written past the 128 bytes.
TEST(BuildShotPathCutTest, OverlongInputsAreCutWithinTheBuffer) {
  UseDefaultSettings();
  bool guardIntact = false;
  std::string folder = "ms0:/" + std::string(140, 'f');
  std::string path = BuildOn(kJanuary5, folder, Template("%year.png"), &guardIntact);
  EXPECT_TRUE(guardIntact);
  // The folder alone is 145 characters, so the cut at 127 leaves neither the slash nor any of the
  // name.
  EXPECT_EQ(path, folder.substr(0, kShotFilePathSize - 1));

  // A template without its terminator is read no further than its buffer.
  std::vector<char> unterminated(kScreenshotNameSize, 'n');
  path = BuildOn(kJanuary5, "ms0:/F", unterminated, &guardIntact);
  EXPECT_TRUE(guardIntact);
  // The buffer's last byte is not used even when it holds a letter, so one 'n' fewer arrives.
  EXPECT_EQ(path, "ms0:/F/" + std::string(kScreenshotNameSize - 1, 'n'));

  // The longest regular path: 30-character folder and 63-character template.
  std::string longFolder = "ms0:/PSP/SCREENSHOT/ABCDEFGHIJ";
  // 55 letters and the 8 of "%seconds" make 63. The placeholder shrinks to 2, so the finished path
  // has 30 + 1 + 57 = 88 characters.
  std::string longTemplate = std::string(55, 't') + "%seconds";
  path = BuildOn(kJanuary5, longFolder, Template(longTemplate.c_str()), &guardIntact);
  EXPECT_TRUE(guardIntact);
  EXPECT_EQ(path, longFolder + "/" + std::string(55, 't') + "07");
}

// A tenth of a second before midnight, with every kernel call taking 40 ms:
// a path built from more than one clock reading would take its date from
// one day and its time from the next.
TEST(BuildShotPathClockTest, OneReadingNeverMixesTwoDates) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.clock = sim::DateTime{2024, 12, 31, 23, 59, 59};
  // Costs are counted in processor cycles, so the 40 ms are turned into microseconds and then into
  // cycles.
  handheld.scenario.costs.kernelCall = 40 * kMs * sim::kCyclesPerUs;
  std::vector<char> output(kShotFilePathSize, '\0');
  // The thread starts at 900 ms, with 100 ms left of the day. Three kernel calls take 120 ms, so
  // repeated readings would soon cross midnight.
  AddDirectThread(
      handheld.scenario,
      [&] {
        std::memcpy(Settings.ScreenshotName,
                    Template("%year%month%day%hour%minutes%seconds").data(), kScreenshotNameSize);
        BuildShotPath("ms0:/F", output.data());
      },
      false, 900 * kMs);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);
  const std::string path(output.data());
  // Both sides of midnight are right for a single reading. A mixture such as 20241231000000
  // matches neither.
  EXPECT_TRUE(path == "ms0:/F/20241231235959" || path == "ms0:/F/20250101000000") << path;
}

}  // namespace
}  // namespace capture_test
