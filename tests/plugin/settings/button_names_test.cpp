// Button names: parsing and writing button-mask expressions.
#include "settings/ini/button_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ctrl.h"

namespace {

// Overlapping masks and another separator, to show the covered-bits rule.
const ButtonName kPadTable[] = {
    {0x3, "PAIR"},
    {0x1, "ONE"},
    {0x4, "FOUR"},
    {0, "|"},
};
// The row with mask 0 ends a table and its name is the separator, so this table has a separator
// but no button names.
const ButtonName kEmptyTable[] = {{0, "+"}};

// A null table selects the built-in names, while a given table replaces them: NOTE is unknown in
// kPadTable. The separator's own row yields 0, just like an unknown name.
TEST(ButtonMaskFromName, FirstRowOfTheNameIgnoringCase) {
  struct Case {
    const char* name;
    const ButtonName* table;
    uint32_t expected;
  };
  const Case cases[] = {
      {"NOTE", nullptr, kButtonNote},
      {"note", nullptr, kButtonNote},
      {"L_TRI", nullptr, kButtonLTrigger},
      {"rtrigger", nullptr, kButtonRTrigger},
      {"VOLDOWN", nullptr, kButtonVolumeDown},
      {"+", nullptr, 0},
      {"", nullptr, 0},
      {"FOO", nullptr, 0},
      {"one", kPadTable, 0x1},
      {"NOTE", kPadTable, 0},
      {"NOTE", kEmptyTable, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ButtonMaskFromName(c.name, c.table), c.expected) << c.name;
}

TEST(ButtonMaskFromText, NamesJoinedByTheSeparator) {
  struct Case {
    const char* text;
    const ButtonName* table;
    uint32_t expected;
  };
  // Shares no bit with 0x9, 0x10001, 0x300 or 0x5, so a fallback cannot pass for a parsed mask. It
  // is due only when no piece of the text names a button.
  const uint32_t kDefault = 0x4000;
  const Case cases[] = {
      {"SELECT+START", nullptr, 0x9},
      {"home+select", nullptr, 0x10001},
      {"NOTE+FOO", nullptr, kButtonNote},
      {"L_TRI+LTRIGGER+R_TRI", nullptr, 0x300},
      {"+NOTE+", nullptr, kButtonNote},
      {"FOO", nullptr, kDefault},
      {"+", nullptr, kDefault},
      {"", nullptr, kDefault},
      {"SELECT + START", nullptr, kDefault},  // the reader strips blanks first
      {"ONE|FOUR", kPadTable, 0x5},
      {"ONE+FOUR", kPadTable, kDefault},
  };
  for (const Case& c : cases) {
    // Junk that no case expects, so a call that left the result unwritten would show.
    uint32_t result = 0xDEAD;
    ButtonMaskFromText(&result, c.text, kDefault, c.table);
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

TEST(ButtonMaskFromText, EmptySeparatorTakesTheWholeText) {
  // A match on the prefix A would give 0x1; 0x2 shows that the whole text was compared.
  const ButtonName table[] = {{0x1, "A"}, {0x2, "AB"}, {0, ""}};
  uint32_t result = 0;
  ButtonMaskFromText(&result, "AB", 0x80, table);
  EXPECT_EQ(result, 0x2u);
}

TEST(ButtonMaskFromText, TextLongerThanTheWorkBufferIsCut) {
  // NOTE stands behind 300 separators, past the cut, so no name is found and the default comes
  // back.
  std::string text = std::string(300, '+') + "NOTE";
  uint32_t result = 0;
  ButtonMaskFromText(&result, text.c_str(), 0x80, nullptr);
  EXPECT_EQ(result, 0x80u);
}

// Rows are tried in table order, and one shared bit is enough to write a name and cover all bits
// of its row. With kPadTable, 0x1 gives PAIR, which covers 0x3, so ONE is left out; reading PAIR
// back would give 0x3.
TEST(ButtonMaskToText, OneNamePerUncoveredRow) {
  struct Case {
    uint32_t mask;
    const ButtonName* table;
    const char* expected;
  };
  const Case cases[] = {
      {kButtonNote, nullptr, "NOTE"},
      {0x9, nullptr, "SELECT + START"},
      {0x300, nullptr, "LTRIGGER + RTRIGGER"},
      {kButtonNote | kButtonScreen, nullptr, "NOTE + SCREEN"},
      {0, nullptr, ""},
      {0x2, nullptr, ""},  // no name for this bit
      {0x6, nullptr, ""},
      {0x1 | 0x2, nullptr, "SELECT"},
      {0x1, kPadTable, "PAIR"},
      {0x5, kPadTable, "PAIR | FOUR"},
      {0x4, kPadTable, "FOUR"},
      {0xFFFFFFFF, kEmptyTable, ""},
  };
  for (const Case& c : cases) {
    char text[256];
    std::memset(text, 'Z', sizeof text);
    ButtonMaskToText(text, sizeof text, c.mask, c.table);
    EXPECT_STREQ(text, c.expected) << std::hex << c.mask;
  }
}

TEST(ButtonMaskToText, EveryNameFitsTheLine) {
  char text[256];
  ButtonMaskToText(text, sizeof text, 0xFFFFFFFF, nullptr);
  EXPECT_EQ(std::strlen(text), 141u);
  // A search backwards from position 0 can match only at the start, so this tests the prefix.
  // L_TRI is missing below because LTRIGGER has already covered its bit.
  EXPECT_EQ(std::string(text).rfind("SELECT + START + UP", 0), 0u);
  EXPECT_EQ(std::string(text).find("L_TRI"), std::string::npos);
}

TEST(ButtonMaskToText, SmallBufferIsCutAndTerminated) {
  char text[8];
  std::memset(text, 'Z', sizeof text);
  // The size counts the terminator: 5 leaves four characters, and text[5] is the first byte the
  // call must not touch.
  ButtonMaskToText(text, 5, 0x9, nullptr);
  EXPECT_STREQ(text, "SELE");
  EXPECT_EQ(text[5], 'Z');
}

}  // namespace
