// The report on the settings file's lines the plugin did not take and the
// value used instead, and on a time-out that holds back shots from the
// handheld's start: what a user needs to see a misspelt key or a value that
// does not parse, which the plugin itself never says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr const char* kSettingsFile = "ms0/seplugins/Vistrel-png.ini";
constexpr const char* kDefaultName = "\"%year%month%day%hour%minutes%seconds.png\"";

// The report of a run that ends before the first poll.
nlohmann::json Report(const std::string& ini,
                      std::vector<std::string> args = {"--run-for", "0.3"}) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/PSP");
  test_support::WriteHostFile(work.path() / kSettingsFile, ini);
  return RunSimJson(work.path(), args);
}

struct Note {
  uint32_t line;
  const char* reason;
  const char* key;
  std::string used;
};

struct NotesCase {
  const char* label;
  std::string ini;
  std::vector<Note> notes;
};

void PrintTo(const NotesCase& c, std::ostream* out) {
  *out << c.label;
}

class SettingsNotes : public testing::TestWithParam<NotesCase> {};

TEST_P(SettingsNotes, NameEachLineNotTakenAndTheValueInEffect) {
  const NotesCase& c = GetParam();
  const nlohmann::json report = Report(c.ini);
  const nlohmann::json& lines = report["settings_lines_not_taken"];
  ASSERT_EQ(lines.size(), c.notes.size()) << lines.dump(2);
  for (size_t i = 0; i < c.notes.size(); ++i) {
    EXPECT_EQ(lines[i]["line"], c.notes[i].line) << lines[i];
    EXPECT_EQ(lines[i]["reason"], c.notes[i].reason) << lines[i];
    EXPECT_EQ(lines[i]["key"], c.notes[i].key) << lines[i];
    EXPECT_EQ(lines[i]["used"], c.notes[i].used) << lines[i];
  }
}

const std::string kLongComment = "# " + std::string(298, 'c') + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Lines, SettingsNotes,
    testing::Values(
        NotesCase{
            "Misspelt", "QuickCaptur = false\r\n", {{1, "unknown_key", "QuickCapture", "true"}}},
        NotesCase{"UnknownFarFromAnyKey", "Volume = 3\r\n", {{1, "unknown_key", "", ""}}},
        NotesCase{
            "NotTrueOrFalse", "CreatePic1 = yes\r\n", {{1, "value_refused", "CreatePic1", "true"}}},
        NotesCase{"Signed", "KeyTimeout = -1\r\n", {{1, "value_refused", "KeyTimeout", "0"}}},
        NotesCase{"PastThirtyTwoBits",
                  "KeyTimeout = 4294967296\r\n",
                  {{1, "value_refused", "KeyTimeout", "0"}}},
        NotesCase{
            "NoButton", "ScreenshotKey = FOO\r\n", {{1, "value_refused", "ScreenshotKey", "NOTE"}}},
        NotesCase{"TemplateNamesTheFolder",
                  "ScreenshotName = \"..\"\r\n",
                  {{1, "value_refused", "ScreenshotName", kDefaultName}}},
        NotesCase{"TemplateUnquoted",
                  "ScreenshotName = shot.png\r\n",
                  {{1, "value_refused", "ScreenshotName", kDefaultName}}},
        NotesCase{"NoEquals", "KeyTimeout 500\r\n", {{1, "not_a_setting", "", ""}}},
        // What the plugin does take leaves nothing to say.
        NotesCase{"CommentsBlanksAndGoodLines",
                  "# shots\r\n\r\n  \r\nscreenshot key = select+start # both\r\nKeyTimeout = "
                  "1 000\r\nScreenshotName = \"a#b.png\"\r\nQuickCapture = FALSE",
                  {}},
        // Each line counted as the reader meets it, a byte-order mark and a
        // line without its end included.
        NotesCase{"LineNumbers",
                  "\xEF\xBB\xBFQuickCaptur = false\nCreatePic1 = true\r\n\r\nXMB = 1",
                  {{1, "unknown_key", "QuickCapture", "true"}, {4, "unknown_key", "", ""}}},
        // The value in effect is the file's last word on the key.
        NotesCase{"LaterLineDecides",
                  "KeyTimeout = 5s\r\nKeyTimeout = 7\r\n",
                  {{1, "value_refused", "KeyTimeout", "7"}}},
        // The reader takes 255 bytes at a time: the rest of a long comment
        // is a line of its own, and no comment.
        NotesCase{"PastTheReadersPiece", kLongComment, {{1, "not_a_setting", "", ""}}}),
    [](const testing::TestParamInfo<NotesCase>& tested) {
      return std::string(tested.param.label);
    });

TEST(SettingsNotesText, SaysTheLineTheReasonAndTheValueUsed) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/PSP");
  test_support::WriteHostFile(work.path() / kSettingsFile,
                              "CreatePic1 = true\r\nQuickCaptur = false\r\n");
  const CommandResult result = RunSim(work.path(), {"--run-for", "0.3"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("settings file line 2 not taken: \"QuickCaptur = false\": no setting "
                            "has this key (QuickCapture?); in effect QuickCapture = true\n"),
            std::string::npos)
      << result.out;
}

// KeyTimeout counts from the handheld's first time stamp as if a shot had
// been taken there: a press before it takes no shot, and the report says so
// once, at the first poll held back.
TEST(TimeoutFromStart, SaidOnceAtTheFirstPollHeldBack) {
  const nlohmann::json held = Report("KeyTimeout = 5000000\r\n", {"--press", "NOTE@1:1.5"});
  EXPECT_EQ(held["shots"].size(), 0u);
  ASSERT_TRUE(held["timeout_from_start"].is_object()) << held.dump(2);
  EXPECT_EQ(held["timeout_from_start"]["key_timeout_us"], 5000000);
  EXPECT_EQ(held["timeout_from_start"]["t_us"], held["skipped_polls"][0]["t_us"]);

  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/PSP");
  test_support::WriteHostFile(work.path() / kSettingsFile, "KeyTimeout = 5000000\r\n");
  const CommandResult text = RunSim(work.path(), {"--press", "NOTE@1:1.5"});
  const std::string said = "counts from the handheld's start";
  const size_t at = text.out.find(said);
  EXPECT_NE(at, std::string::npos) << text.out;
  EXPECT_EQ(text.out.find(said, at + 1), std::string::npos) << text.out;
}

// Held back after a shot, or not at all: nothing to say.
TEST(TimeoutFromStart, NotSaidOnceAShotWasTaken) {
  const nlohmann::json later = Report("KeyTimeout = 500000\r\n", {"--press", "NOTE@1:2"});
  EXPECT_GE(later["shots"].size(), 1u);
  EXPECT_GE(later["skipped_polls"].size(), 1u);
  EXPECT_TRUE(later["timeout_from_start"].is_null()) << later["timeout_from_start"];
}

}  // namespace
}  // namespace desktop_test
