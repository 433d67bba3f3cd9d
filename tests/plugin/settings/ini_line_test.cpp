// The INI library's line reader and text operations.
#include "settings/ini/ini_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memory_stick.h"
#include "platform/io.h"

namespace {

using settings_test::MemoryStick;

// Every line IniReadLine delivers from a file holding bytes, read into one
// reused buffer so that left-over bytes of a longer line would show.
std::vector<std::string> ReadAllLines(const std::string& bytes) {
  MemoryStick stick;
  stick.Put("ms0:/lines.ini", bytes);
  int32_t fd = sceIoOpen("ms0:/lines.ini", kIoReadOnly, kIoAccessMode);
  EXPECT_GE(fd, 0);
  std::vector<std::string> lines;
  char buffer[kIniLineSize];
  std::memset(buffer, 'Z', sizeof buffer);
  // The length includes the line feed, so even an empty line counts 1 and 0 is left to mean the
  // end.
  for (int32_t length; (length = IniReadLine(fd, buffer, sizeof buffer)) > 0;) {
    // Holds only for contents without zero bytes, as in these tests; it shows that the terminator
    // sits right behind the bytes delivered.
    EXPECT_EQ(std::strlen(buffer), static_cast<size_t>(length));
    lines.emplace_back(buffer, static_cast<size_t>(length));
  }
  sceIoClose(fd);
  return lines;
}

TEST(IniReadLine, SplitsAfterEachLineFeedAndKeepsCarriageReturns) {
  EXPECT_EQ(ReadAllLines("a = 1\r\nb = 2\n\nc"),
            (std::vector<std::string>{"a = 1\r\n", "b = 2\n", "\n", "c"}));
}

// Eleven bytes are followed by two in the same buffer; without a fresh terminator "xy" would run
// on into "cdefghij".
TEST(IniReadLine, LastLineWithoutFeedTakesNothingOfTheLineBefore) {
  EXPECT_EQ(ReadAllLines("abcdefghij\nxy"), (std::vector<std::string>{"abcdefghij\n", "xy"}));
}

// The 256th byte of the buffer is kept for the terminator. The 301 bytes of the first line
// therefore arrive as 255 and 46, the line feed closing the second piece.
TEST(IniReadLine, LongLineComesInPiecesOf255Bytes) {
  std::string longLine(300, 'x');
  EXPECT_EQ(
      ReadAllLines(longLine + "\nnext\n"),
      (std::vector<std::string>{std::string(255, 'x'), std::string(45, 'x') + "\n", "next\n"}));
}

TEST(IniReadLine, LineFeedAsLastByteOfAFullReadMovesNothingBack) {
  // 254 characters and the feed make exactly 255 bytes, so nothing lies behind the feed to be read
  // again; "after" must come neither shortened nor twice.
  std::string full(254, 'f');
  EXPECT_EQ(ReadAllLines(full + "\nafter\n"), (std::vector<std::string>{full + "\n", "after\n"}));
}

TEST(IniReadLine, EmptyFileGivesNoLine) {
  EXPECT_TRUE(ReadAllLines("").empty());
}

TEST(IniReadLine, FailedReadIsTheEnd) {
  MemoryStick stick;
  char buffer[kIniLineSize] = "stale";
  // No open returned this descriptor. The failure gives the same 0 as the end of a file, so the
  // return value does not tell them apart.
  EXPECT_EQ(IniReadLine(12345, buffer, sizeof buffer), 0);
}

// Only a "#" that is the first non-blank character makes a comment; one behind other text leaves
// the line a key line.
TEST(IniIsCommentOrBlank, Cases) {
  struct Case {
    const char* text;
    bool expected;
  };
  const Case cases[] = {
      {"", true},    {" \t\r\n", true},    {"# a = 1\n", true}, {"  # ScreenshotKey = HOME", true},
      {"\t#", true}, {"a = 1 # c", false}, {" x", false},       {"=#", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IniIsCommentOrBlank(c.text), c.expected) << c.text;
}

TEST(IniStripWhitespace, RemovesEveryBlankAnywhere) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {" Screenshot Key \t= START\r\n", "ScreenshotKey=START"},
      {"1 000", "1000"},
      {" \t\r\n", ""},
      {"", ""},
      {"none", "none"},
  };
  for (const Case& c : cases) {
    char text[64];
    // The blanks are removed in place, so the literal has to be copied into a writable buffer
    // first.
    std::strcpy(text, c.text);
    IniStripWhitespace(text);
    EXPECT_STREQ(text, c.expected) << c.text;
  }
}

TEST(IniSplitAt, CutsAtTheFirstOccurrenceOnly) {
  char text[] = "a=b=c";
  char* rest = IniSplitAt(text, "=");
  // The result points into the same buffer, just behind the separator, whose place now ends the
  // first part. Later separators stay, so a value may itself contain "=".
  ASSERT_EQ(rest, text + 2);
  EXPECT_STREQ(text, "a");
  EXPECT_STREQ(rest, "b=c");
}

TEST(IniSplitAt, SeparatorOfSeveralBytesIsSkippedWhole) {
  char text[] = "UP, DOWN";
  char* rest = IniSplitAt(text, ", ");
  ASSERT_NE(rest, nullptr);
  EXPECT_STREQ(text, "UP");
  EXPECT_STREQ(rest, "DOWN");
}

TEST(IniSplitAt, MissingSeparatorLeavesTheTextAlone) {
  char text[] = "no separator";
  // Null is how a caller learns that a line has no separator.
  EXPECT_EQ(IniSplitAt(text, "="), nullptr);
  EXPECT_STREQ(text, "no separator");
}

// As with strcmp, 0 means equal. "[" and "{" lie 0x20 apart, like "A" and "a", so a comparison
// that ignored that bit for every character would wrongly match them.
TEST(IniEqualNoCase, Cases) {
  struct Case {
    const char* left;
    const char* right;
    bool equal;
  };
  const Case cases[] = {
      {"ScreenshotKey", "screenshotkey", true},
      {"NOTE", "note", true},
      {"", "", true},
      {"Key", "Keys", false},
      {"Keys", "Key", false},
      {"L_TRI", "l_tri", true},
      {"[", "{", false},  // only letters are mapped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IniEqualNoCase(c.left, c.right) == 0, c.equal) << c.left << " / " << c.right;
  }
}

}  // namespace
