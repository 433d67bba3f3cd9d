// Reading settings files: the per-type rules, comments, repeated keys and
// lines at the length limit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory_stick.h"
#include "platform/ctrl.h"
#include "platform/errors.h"
#include "settings/ini/ini.h"

namespace {

using settings_test::MemoryStick;

constexpr const char* kPath = "ms0:/test.ini";
// Counts the terminator, so the longest text that fits has 15 characters.
constexpr uint32_t kTextSize = 16;
// The null entry ends the list. A binding stores the index of the matching name, so "high" is 2.
const char* const kChoices[] = {"low", "mid", "high", nullptr};

// One binding of every type, each with a default that no case parses to.
struct Targets {
  uint32_t hex = 0;
  uint32_t dec = 0;
  uint32_t mask = 0;
  char text[kTextSize] = {};
  uint32_t choice = 0;
  uint8_t flag = 0;
  uint8_t flagOff = 0;
  IniBindingTable<7> table;

  // The rows keep the addresses of this object's own fields, so it must stay in place while the
  // table is in use. The table is cleared before the first row is added. No defaults are applied
  // here: the fields stay 0 until IniRead sets them.
  Targets() {
    IniClear(table);
    IniAddHex(table, "Hex", &hex, 0xAB);
    IniAddDecimal(table, "Dec", &dec, 77);
    IniAddButtonMask(table, "Mask", &mask, kButtonCircle, nullptr);
    IniAddString(table, "Text", text, "dflt", kTextSize);
    IniAddEnumeration(table, "Choice", &choice, 1, kChoices);
    IniAddBoolean(table, "Flag", &flag, 1);
    IniAddBoolean(table, "FlagOff", &flagOff, 0);
  }
};

// Each test gets a new stick and new targets, but several calls of Read within one test share
// them. This lets a test see whether a value survives from one read to the next.
class IniReadTest : public ::testing::Test {
 protected:
  int32_t Read(const std::string& bytes) {
    stick_.Put(kPath, bytes);
    return IniRead(t_.table, kPath);
  }

  MemoryStick stick_;
  Targets t_;
};

// The member pointer names the field of Targets to compare, so one list can mix keys of different
// types.
struct NumberCase {
  const char* line;
  uint32_t Targets::*field;
  uint32_t expected;
};

// Blanks are removed before parsing, so "1 000" is 1000. An empty number is 0, but an empty choice
// gives its default. Hex accepts only a lower-case "0x" prefix and keeps the low 32 bits:
// 123456789 becomes 0x23456789. Decimal refuses overflow instead: 4294967300 would wrap to 4, yet
// gives the default 77. Leading zeros do not count towards the limit. A choice is matched by name,
// never by index, so "2" gives the default.
TEST_F(IniReadTest, NumberRules) {
  const NumberCase cases[] = {
      {"Hex = 0x", &Targets::hex, 0},
      {"Hex = 0xff", &Targets::hex, 255},
      {"Hex = FF", &Targets::hex, 255},
      {"Hex = 010", &Targets::hex, 16},
      {"Hex = 0x1 2", &Targets::hex, 0x12},
      {"Hex = 123456789", &Targets::hex, 0x23456789},
      {"Hex =", &Targets::hex, 0},
      {"Hex = 0XFF", &Targets::hex, 0xAB},
      {"Hex = 0X10", &Targets::hex, 0xAB},
      {"Hex = -1", &Targets::hex, 0xAB},
      {"Hex = 1g", &Targets::hex, 0xAB},
      {"Dec = 1 000", &Targets::dec, 1000},
      {"Dec =", &Targets::dec, 0},
      {"Dec = 4294967295", &Targets::dec, 4294967295u},
      // Past 32 bits a value does not parse, whatever it would wrap to.
      {"Dec = 4294967296", &Targets::dec, 77},
      {"Dec = 4294967300", &Targets::dec, 77},
      {"Dec = 42949672950", &Targets::dec, 77},
      {"Dec = 12345678901234567890123456", &Targets::dec, 77},
      {"Dec = 0000000000004294967295", &Targets::dec, 4294967295u},
      {"Dec = 429496729 5", &Targets::dec, 4294967295u},
      {"Dec = -5", &Targets::dec, 77},
      {"Dec = +5", &Targets::dec, 77},
      {"Dec = 5s", &Targets::dec, 77},
      {"Dec = 0x10", &Targets::dec, 77},
      {"Choice = HIGH", &Targets::choice, 2},
      {"Choice = low", &Targets::choice, 0},
      {"Choice = m id", &Targets::choice, 1},
      {"Choice =", &Targets::choice, 1},
      {"Choice = top", &Targets::choice, 1},
      {"Choice = 2", &Targets::choice, 1},
  };
  for (const NumberCase& c : cases) {
    // A value must come out the same before a line feed, before a carriage return with a line
    // feed, and at the end of the file.
    for (const char* end : {"\n", "\r\n", ""}) {
      ASSERT_EQ(Read(std::string(c.line) + end), 0);
      EXPECT_EQ(t_.*c.field, c.expected) << c.line;
    }
  }
}

// Unknown names are skipped as long as one name is known; the default comes only when none is.
// Blanks around "+" do no harm here, since they are gone before the text is split. "SELECT,START"
// holds no separator and so is a single unknown name.
TEST_F(IniReadTest, ButtonMaskRules) {
  const NumberCase cases[] = {
      {"mask=home+select", &Targets::mask, kButtonHome | kButtonSelect},
      {"Mask = SELECT + START", &Targets::mask, 0x9},
      {"Mask = l_tri", &Targets::mask, kButtonLTrigger},
      {"Mask = LTRIGGER+L_TRI", &Targets::mask, kButtonLTrigger},
      {"Mask = note", &Targets::mask, kButtonNote},
      {"Mask = NOTE+FOO", &Targets::mask, kButtonNote},
      {"Mask = ++UP++", &Targets::mask, kButtonUp},
      {"Mask = HOME # note", &Targets::mask, kButtonHome},
      {"Mask = FOO", &Targets::mask, kButtonCircle},
      {"Mask = +", &Targets::mask, kButtonCircle},
      {"Mask =", &Targets::mask, kButtonCircle},
      {"Mask = SELECT,START", &Targets::mask, kButtonCircle},
  };
  for (const NumberCase& c : cases) {
    ASSERT_EQ(Read(std::string(c.line) + "\n"), 0);
    EXPECT_EQ(t_.mask, c.expected) << c.line;
  }
}

// The two flags have opposite defaults, so a fallback shows as 1 and 0 whatever the line says.
// Only the words true and false count, in any case and with blanks inside; 0, 1, yes, no and
// quoted words do not parse.
TEST_F(IniReadTest, BooleanRules) {
  struct Case {
    const char* line;
    uint8_t flag;
    uint8_t flagOff;
  };
  const Case cases[] = {
      {"Flag = false\nFlagOff = TRUE", 0, 1},       {"Flag = FALSE\nFlagOff = True # yes", 0, 1},
      {"Flag = fal se\nFlagOff = t rue", 0, 1},     {"Flag = 0\nFlagOff = 1", 1, 0},
      {"Flag = no\nFlagOff = yes", 1, 0},           {"Flag =\nFlagOff =", 1, 0},
      {"Flag = \"false\"\nFlagOff = truest", 1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Read(c.line), 0);
    EXPECT_EQ(t_.flag, c.flag) << c.line;
    EXPECT_EQ(t_.flagOff, c.flagOff) << c.line;
  }
}

// The first non-blank character after "=" must be a quote, and the text runs to the next quote.
// Blanks and "#" between them are kept, and what follows the closing quote is ignored. A text that
// is too long gives the default and is not cut: 15 characters fit into the 16 bytes, 16 do not.
TEST_F(IniReadTest, QuotedStringRules) {
  struct Case {
    const char* line;
    const char* expected;
  };
  const Case cases[] = {
      {"Text = \"a#b\"", "a#b"},
      {"Text = \"a # b\" # comment", "a # b"},
      {"Text=\"%year.png\"", "%year.png"},
      {"Text = \"  two  spaces \" tail", "  two  spaces "},
      {"Text = \t \"tab\"", "tab"},
      {"Text = \"\"", ""},
      {"Text = \"fifteen chars!!\"", "fifteen chars!!"},
      {"Text = \"a#b", "dflt"},
      {"Text = a#b", "dflt"},
      {"Text = plain", "dflt"},
      {"Text = x\"y\"", "dflt"},
      {"Text =", "dflt"},
      {"Text = \"sixteen chars!!!\"", "dflt"},  // no room for its terminator
      {"Text = \"far too long for sixteen bytes\"", "dflt"},
  };
  for (const Case& c : cases) {
    for (const char* end : {"\n", "\r\n", ""}) {
      ASSERT_EQ(Read(std::string(c.line) + end), 0);
      EXPECT_STREQ(t_.text, c.expected) << c.line;
    }
  }
}

TEST_F(IniReadTest, MissingFileGivesMinusOneAndTheDefaults) {
  // Values other than the defaults are set first, so the checks below show that the defaults are
  // applied even when there is nothing to read.
  t_.dec = 5;
  t_.flag = 0;
  std::strcpy(t_.text, "junk");
  EXPECT_EQ(IniRead(t_.table, "ms0:/absent.ini"), kIniCannotOpen);
  EXPECT_EQ(t_.hex, 0xABu);
  EXPECT_EQ(t_.dec, 77u);
  EXPECT_EQ(t_.mask, kButtonCircle);
  EXPECT_STREQ(t_.text, "dflt");
  EXPECT_EQ(t_.choice, 1u);
  EXPECT_EQ(t_.flag, 1);
  EXPECT_EQ(t_.flagOff, 0);
}

// A file that is there but does not open is told apart from one that is not.
TEST(IniReadRefused, FileThatDoesNotOpenGivesMinusTwoAndTheDefaults) {
  sim::Faults faults;
  faults.openPath = kPath;
  faults.openError = kernel_error::kAccessDenied;
  MemoryStick stick(std::nullopt, faults);
  // The file holds 5 and the field is set to 5 as well, so 77 can come only from the default.
  stick.Put(kPath, "Dec = 5\n");
  Targets t;
  t.dec = 5;
  EXPECT_EQ(IniRead(t.table, kPath), kIniRefused);
  EXPECT_EQ(t.dec, 77u);
}

// Editors of other systems put a byte-order mark in front of the first line.
TEST_F(IniReadTest, ByteOrderMarkInFrontOfTheFirstLineIsSkipped) {
  const std::string mark = "\xEF\xBB\xBF";
  ASSERT_EQ(Read(mark + "Dec = 5\nMask = HOME\n"), 0);
  EXPECT_EQ(t_.dec, 5u);
  EXPECT_EQ(t_.mask, kButtonHome);
  ASSERT_EQ(Read(mark + "# a comment\nDec = 6\n"), 0);
  EXPECT_EQ(t_.dec, 6u);
  // Only the whole mark, and only at the start of the file.
  ASSERT_EQ(Read("Mask = HOME\n" + mark + "Dec = 5\n"), 0);
  // Inside the file the mark is part of the key, which then matches no binding.
  EXPECT_EQ(t_.dec, 77u);
  EXPECT_EQ(t_.mask, kButtonHome);
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one, "\xBB" would swallow the "De" of "Dec".
  ASSERT_EQ(Read("\xEF\xBB"
                 "Dec = 5\n"),
            0);
  EXPECT_EQ(t_.dec, 77u);
}

// In "Dec # = 5" the comment begins before the "=", so what is left has no separator and is no key
// line.
TEST_F(IniReadTest, FilesWithoutKeyLinesGiveTheDefaults) {
  for (const char* bytes : {"", "# only\r\n\r\n  \t\n#Dec = 5\n", "  # Mask = HOME\n",
                            "Dec 5\nno equals sign\nUnknown = 3\n", "Dec # = 5\n"}) {
    t_.dec = 5;
    t_.mask = 0;
    EXPECT_EQ(Read(bytes), 0);
    EXPECT_EQ(t_.dec, 77u) << bytes;
    EXPECT_EQ(t_.mask, kButtonCircle) << bytes;
  }
}

TEST_F(IniReadTest, KeysMatchIgnoringCaseAndWhitespace) {
  ASSERT_EQ(Read("  d E c  = 12\nMA SK=START\n"), 0);
  EXPECT_EQ(t_.dec, 12u);
  EXPECT_EQ(t_.mask, kButtonStart);
}

TEST_F(IniReadTest, LastOccurrenceOfAKeyDecides) {
  // Every occurrence is parsed over the one before. A later line that fails therefore gives the
  // default, not the last good value: "five" after 5 yields 77.
  ASSERT_EQ(Read("Dec = 5\nText = \"one\"\nDec = 6\nText = \"two\"\n"), 0);
  EXPECT_EQ(t_.dec, 6u);
  EXPECT_STREQ(t_.text, "two");
  // A last line that does not parse brings the default back.
  ASSERT_EQ(Read("Dec = 5\nDec = five\n"), 0);
  EXPECT_EQ(t_.dec, 77u);
}

TEST_F(IniReadTest, EveryRowBoundToTheKeyParsesTheLineAsWritten) {
  uint32_t first = 0;
  char both[kTextSize];
  uint32_t second = 0;
  IniBindingTable<3> table;
  IniClear(table);
  IniAddDecimal(table, "Same", &first, 1);
  // The string row stands between two decimal rows, so any change a number parser made to the
  // shared line would show in it. Each row needs the line untouched.
  IniAddString(table, "Same", both, "none", kTextSize);
  IniAddDecimal(table, "Same", &second, 2);

  stick_.Put(kPath, "Same = 42\n");
  ASSERT_EQ(IniRead(table, kPath), 0);
  EXPECT_EQ(first, 42u);
  EXPECT_EQ(second, 42u);
  // 42 has no quotes, so the string row falls back while both numbers parse.
  EXPECT_STREQ(both, "none");

  // The decimal row before it must not strip the string's blanks or keep
  // its "#" cut off.
  stick_.Put(kPath, "Same = \"4 2#x\"\n");
  ASSERT_EQ(IniRead(table, kPath), 0);
  EXPECT_STREQ(both, "4 2#x");
  // For the decimal rows the line is cut at "#" and stripped, which leaves a quote before 42; that
  // is no number, so each takes its own default.
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
}

TEST_F(IniReadTest, EachReadStartsFromTheDefaults) {
  ASSERT_EQ(Read("Dec = 5\nFlag = false\n"), 0);
  // This file does not mention Dec or Flag, so the 5 and the false of the first read must be gone.
  ASSERT_EQ(Read("Hex = 1\n"), 0);
  EXPECT_EQ(t_.dec, 77u);
  EXPECT_EQ(t_.flag, 1);
  EXPECT_EQ(t_.hex, 1u);
}

TEST_F(IniReadTest, RowOfUnknownTypeIsPassedOver) {
  uint32_t untouched = 0x1234;
  IniBindingTable<2> table;
  IniClear(table);
  IniAddHex(table, "Odd", &untouched, 0xAB);
  // The row is added as hex and its type is overwritten afterwards. Reading then neither parses it
  // nor applies its default, so 0x1234 stays; writing still puts out its key, with an empty value.
  table[0].type = static_cast<IniValueType>(9);
  IniAddDecimal(table, "Dec", &t_.dec, 3);
  stick_.Put(kPath, "Odd = 5\nDec = 4\n");
  ASSERT_EQ(IniRead(table, kPath), 0);
  EXPECT_EQ(untouched, 0x1234u);
  EXPECT_EQ(t_.dec, 4u);
  ASSERT_EQ(IniWrite(table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kPath), "Odd = \nDec = 4\n");
}

TEST_F(IniReadTest, LongLineIsReadAsPiecesOf255Bytes) {
  // The first 255 bytes are a comment; the other 45 are a key line.
  std::string tail = "Dec = 4242";
  // Ten characters and 35 blanks make 45 bytes; with the "#" and 254 bytes in front the line has
  // 300, so the cut falls exactly before "Dec". Pieces are not joined, so the tail of a long
  // comment can set a value.
  tail += std::string(45 - tail.size(), ' ');
  std::string line = "#" + std::string(254, 'x') + tail;
  ASSERT_EQ(line.size(), 300u);
  ASSERT_EQ(Read(line + "\nHex = 5\n"), 0);
  EXPECT_EQ(t_.dec, 4242u);
  EXPECT_EQ(t_.hex, 5u);
}

TEST_F(IniReadTest, KeysAndValuesAtTheLineLimitStayInTheirBuffers) {
  // Seven bytes and 49 times "note+" make 252, so the line still arrives in one piece.
  std::string longMask = "Mask = ";
  while (longMask.size() + 5 <= 255) longMask += "note+";
  ASSERT_EQ(Read(longMask + "\n"), 0);
  EXPECT_EQ(t_.mask, kButtonNote);

  // The first piece ends before the closing quote, and the rest has no "=", so the default stays.
  ASSERT_EQ(Read("Text = \"" + std::string(300, 'q') + "\"\n"), 0);
  EXPECT_STREQ(t_.text, "dflt");

  // The key and its "=" fill all 255 bytes of the first piece, so the value arrives as a line of
  // its own. The next two reads fill a piece with digits and with blanks; only the result is
  // checked.
  ASSERT_EQ(Read(std::string(254, 'k') + "=" + std::string(100, 'v') + "\n"), 0);
  ASSERT_EQ(Read("Dec = " + std::string(249, '1')), 0);
  ASSERT_EQ(Read(std::string(255, ' ') + "=1\n"), 0);
}

}  // namespace
