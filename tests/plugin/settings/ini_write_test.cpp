// Rewriting settings files: carried comments, replaced and appended key
// lines, and the results when the storage refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory_stick.h"
#include "platform/ctrl.h"
#include "platform/io.h"
#include "settings/ini/ini.h"

namespace {

using settings_test::MemoryStick;

constexpr const char* kPath = "ms0:/test.ini";
// The new contents are written under this name first and take the real name when complete, so the
// old file stays whole until then.
constexpr const char* kTemporary = "ms0:/test.ini.tmp";
constexpr uint32_t kTextSize = 16;
const char* const kChoices[] = {"low", "mid", "high", nullptr};

// The fields and their defaults form six rows, numbered from 0 in the order they are added; the
// tests below address them by these numbers.
struct Targets {
  uint32_t hex = 0;
  uint32_t dec = 0;
  uint32_t mask = 0;
  char text[kTextSize] = {};
  uint32_t choice = 0;
  uint8_t flag = 0;
  IniBindingTable<6> table;

  Targets() {
    IniClear(table);
    IniAddHex(table, "Hex", &hex, 0xAB);
    IniAddDecimal(table, "Dec", &dec, 77);
    IniAddButtonMask(table, "Mask", &mask, kButtonCircle, nullptr);
    IniAddString(table, "Text", text, "dflt", kTextSize);
    IniAddEnumeration(table, "Choice", &choice, 1, kChoices);
    IniAddBoolean(table, "Flag", &flag, 1);
    // IniWrite puts out whatever the fields hold, so without this call a test that writes before
    // reading would get zeros and an empty text.
    IniApplyDefaults(table);
  }
};

// What untouched defaults give with "\n" as line end, 73 bytes in table order. An old file made of
// these lines has every key, so a rewrite appends nothing.
const std::string kDefaultLines =
    "Hex = 0xAB\nDec = 77\nMask = CIRCLE\nText = \"dflt\"\nChoice = mid\nFlag = true\n";

class IniWriteTest : public ::testing::Test {
 protected:
  // Reads bytes as the old file, then rewrites it.
  std::string Rewrite(const std::string& bytes) {
    stick_.Put(kPath, bytes);
    EXPECT_EQ(IniRead(t_.table, kPath), 0);
    // The values come from the fields just read; the old file is gone through again for its
    // comments and for the order of its keys.
    EXPECT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
    // The first row's mark holds the number of bindings, and must hold it again after a rewrite,
    // whether that succeeds or fails.
    EXPECT_EQ(t_.table[0].mark, 6);
    EXPECT_FALSE(stick_.Exists(kTemporary));
    return stick_.Get(kPath);
  }

  MemoryStick stick_;
  Targets t_;
};

// A missing old file is no error: there is just nothing to carry over.
TEST_F(IniWriteTest, NoFileGivesOneLinePerBindingInTableOrder) {
  EXPECT_EQ(IniWrite(t_.table, kPath, "\r\n"), 0);
  EXPECT_EQ(stick_.Get(kPath),
            "Hex = 0xAB\r\nDec = 77\r\nMask = CIRCLE\r\nText = \"dflt\"\r\nChoice = mid\r\n"
            "Flag = true\r\n");
  EXPECT_FALSE(stick_.Exists(kTemporary));
  EXPECT_EQ(t_.table[0].mark, 6);
}

TEST_F(IniWriteTest, ValueTexts) {
  struct Case {
    int row;
    uint32_t word;
    const char* expected;
  };
  const Case cases[] = {
      {0, 0, "0x0"},
      {0, 0xDEADBEEF, "0xDEADBEEF"},
      {1, 0, "0"},
      {1, 2147483647u, "2147483647"},
      {1, 2147483648u, "2147483648"},
      {1, 4294967295u, "4294967295"},
      {2, 0, ""},
      {2, 0x2, ""},
      {2, 0x300, "LTRIGGER + RTRIGGER"},
      {4, 2, "high"},
      {4, 3, ""},  // past the list's end
  };
  for (const Case& c : cases) {
    // Copies four bytes through the untyped target pointer, which is right only for rows 0, 1, 2
    // and 4. Row 5 points at a single byte and row 3 at a text, so both are tested separately.
    std::memcpy(t_.table[c.row].target, &c.word, sizeof c.word);
    char text[256];
    IniValueToText(&t_.table[c.row], text, sizeof text);
    EXPECT_STREQ(text, c.expected) << t_.table[c.row].key << " " << c.word;
  }
  // Any value but 0 is written as true, so 5 will read back as 1.
  for (uint8_t truth : {0, 1, 5}) {
    t_.flag = truth;
    char text[256];
    IniValueToText(&t_.table[5], text, sizeof text);
    EXPECT_STREQ(text, truth != 0 ? "true" : "false");
  }
  std::strcpy(t_.text, "a b#c");
  char text[256];
  IniValueToText(&t_.table[3], text, sizeof text);
  EXPECT_STREQ(text, "\"a b#c\"");
}

// Only key lines take the line end passed to IniWrite; comments and blank lines keep theirs, so a
// file may end up with both kinds. A key line is formatted anew at its old place with the table's
// spelling of the key, and a comment behind its value is lost. All six keys are present, so
// nothing is appended.
TEST_F(IniWriteTest, CommentsAndBlankLinesAreCarriedByteForByte) {
  const std::string old =
      "# head\r\n\n  \t\r\n"
      "Dec=5\r\n"
      "# mid, trailing blanks   \n"
      "\tFlag = FALSE\n"
      "mask = l_tri\n"
      "#  Text = \"x\"\n"
      "Hex = 0x10 # this comment goes\n"
      "Text = \"kept\"\n"
      "Choice = high\n"
      "# tail\r\n";
  EXPECT_EQ(Rewrite(old),
            "# head\r\n\n  \t\r\n"
            "Dec = 5\n"
            "# mid, trailing blanks   \n"
            "Flag = false\n"
            "Mask = LTRIGGER\n"
            "#  Text = \"x\"\n"
            "Hex = 0x10\n"
            "Text = \"kept\"\n"
            "Choice = high\n"
            "# tail\r\n");
}

// The read leaves 6, the last value. The rewrite puts it where Dec first occurs and drops the
// second line, so the comment now follows "Dec = 6".
TEST_F(IniWriteTest, UnboundLinesAndRepeatedKeysVanish) {
  EXPECT_EQ(Rewrite("Unknown = 3\nno equals sign\nDec = 5\n# c\nDEC = 6\n"),
            "Dec = 6\n# c\nHex = 0xAB\nMask = CIRCLE\nText = \"dflt\"\nChoice = mid\n"
            "Flag = true\n");
}

TEST_F(IniWriteTest, MissingBindingsAreAppendedInTableOrder) {
  EXPECT_EQ(Rewrite("# only this\nFlag = false\n"),
            "# only this\nFlag = false\nHex = 0xAB\nDec = 77\nMask = CIRCLE\nText = \"dflt\"\n"
            "Choice = mid\n");
}

// Bit 0x2 has no name, so the value text is empty, and reading takes that as no known button. Such
// a mask does not survive being written and read.
TEST_F(IniWriteTest, MaskWithoutNamedBitIsWrittenEmptyAndReadBackAsDefault) {
  t_.mask = 0x2;
  stick_.Put(kPath, "Mask = NOTE\n");
  ASSERT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kPath).substr(0, 8), "Mask = \n");
  ASSERT_EQ(IniRead(t_.table, kPath), 0);
  EXPECT_EQ(t_.mask, kButtonCircle);
}

TEST_F(IniWriteTest, LastCommentWithoutLineFeedDoesNotSwallowAppendedLines) {
  std::string written = Rewrite("Hex = 1\n# last, no line feed");
  // The added line feed is the 31st byte, and "D" begins the first appended line. Without the
  // feed, "Dec = 77" would become part of the comment.
  EXPECT_EQ(written.substr(0, 32), "Hex = 0x1\n# last, no line feed\nD");
  ASSERT_EQ(IniRead(t_.table, kPath), 0);
  EXPECT_EQ(t_.dec, 77u);
  EXPECT_EQ(t_.hex, 1u);
  // Nothing follows it: the file ends as it did.
  IniApplyDefaults(t_.table);
  stick_.Put(kPath, kDefaultLines + "# end");
  ASSERT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kPath), kDefaultLines + "# end");
}

TEST_F(IniWriteTest, LongCommentLine) {
  // Of a 300-byte comment line the first 255 bytes stay; the rest, not
  // beginning with "#", is dropped, and the key line after it keeps its own.
  std::string comment = "#" + std::string(299, 'c');
  // 255 bytes of comment, the added line feed and "Dec = 5" with its own make 264 bytes; the 265th
  // begins the appended Hex line.
  std::string written = Rewrite(comment + "\nDec = 5\n");
  EXPECT_EQ(written.substr(0, 265), comment.substr(0, 255) + "\nDec = 5\nH");
  // A long comment whose pieces are comments too comes over whole.
  std::string hashes(300, '#');
  // Both pieces begin with "#". They must be written with nothing between them, so a line feed may
  // be added only where a key line follows.
  EXPECT_EQ(Rewrite(hashes + "\n" + kDefaultLines), hashes + "\n" + kDefaultLines);
  // Exactly one full piece: the line feed arrives alone as a blank line and is carried like one.
  std::string exact = "#" + std::string(254, 'e');
  EXPECT_EQ(Rewrite(exact + "\n" + kDefaultLines), exact + "\n" + kDefaultLines);
}

TEST_F(IniWriteTest, TemporaryFileThatCannotBeMadeGivesMinusOne) {
  // The path alone has 5 + 248 + 4 = 257 characters, and 261 with the suffix.
  const std::string tooLong = "ms0:/" + std::string(248, 'p') + ".ini";  // + ".tmp" > 255
  for (const std::string& path :
       {std::string("ms0:/no/such/folder.ini"), std::string("ef0:/test.ini"), tooLong}) {
    EXPECT_EQ(IniWrite(t_.table, path.c_str(), "\n"), kIniCannotOpen) << path;
    EXPECT_EQ(t_.table[0].mark, 6);
  }
  EXPECT_TRUE(std::filesystem::is_empty(stick_.dir().path()));
}

TEST(IniWriteFullMedium, ShortWriteOfACarriedLineGivesMinusThreeAndKeepsTheOldFile) {
  MemoryStick full(10);
  Targets t;
  const std::string old = "# a comment longer than ten bytes\nDec = 5\n";
  // The old file is longer than the ten bytes the stick has room for, so Put is not bound by that
  // limit; only what IniWrite writes is.
  full.Put(kPath, old);
  EXPECT_EQ(IniWrite(t.table, kPath, "\n"), kIniWrittenShort);
  EXPECT_EQ(t.table[0].mark, 6);
  EXPECT_EQ(full.Get(kPath), old);
  EXPECT_FALSE(full.Exists(kTemporary));
}

TEST(IniWriteFullMedium, ShortWriteOfAFormattedLineGivesMinusThreeAndKeepsTheOldFile) {
  MemoryStick full(30);
  Targets t;
  // The comment takes 8 bytes and fits, so here the write falls short at a line formatted from a
  // binding.
  const std::string old = "# short\nDec = 5\n";
  full.Put(kPath, old);
  EXPECT_EQ(IniWrite(t.table, kPath, "\n"), kIniWrittenShort);
  EXPECT_EQ(t.table[0].mark, 6);
  EXPECT_EQ(full.Get(kPath), old);
  EXPECT_FALSE(full.Exists(kTemporary));
  EXPECT_FALSE(full.Exists("ms0:/other.ini"));
  // Without an old file nothing half-written appears, under either name.
  EXPECT_EQ(IniWrite(t.table, "ms0:/other.ini", "\n"), kIniWrittenShort);
  EXPECT_FALSE(full.Exists("ms0:/other.ini"));
  EXPECT_FALSE(full.Exists("ms0:/other.ini.tmp"));
}

// Not even an empty temporary file stays on a stick without a free byte.
TEST(IniWriteFullMedium, NoFreeByteLeavesNothing) {
  MemoryStick none(0);
  Targets t;
  // The temporary file can be made but takes no byte, so the result is that of a short write, not
  // of a failed open.
  EXPECT_EQ(IniWrite(t.table, kPath, "\n"), kIniWrittenShort);
  EXPECT_TRUE(std::filesystem::is_empty(none.dir().path()));
}

// A read that fails part-way through the old file stops the rewrite: the
// lines after it would be lost.
TEST(IniWriteFailedRead, StopsTheRewriteAndKeepsTheFile) {
  sim::Faults faults;
  // The fault is set for the second read, so the old file opens and the first read succeeds.
  faults.failRead = 2;
  faults.readPath = kPath;
  MemoryStick stick(std::nullopt, faults);
  Targets t;
  const std::string old = "# first\nDec = 5\n# last\n";
  stick.Put(kPath, old);
  // IniReadLine returns 0 for a failed read as for the end. If the rewrite took it for the end, it
  // would replace the file with one that lacks the remaining lines.
  EXPECT_EQ(IniWrite(t.table, kPath, "\n"), kIniWrittenShort);
  EXPECT_EQ(t.table[0].mark, 6);
  EXPECT_EQ(stick.Get(kPath), old);
  EXPECT_FALSE(stick.Exists(kTemporary));
}

TEST_F(IniWriteTest, ByteOrderMarkInFrontOfTheFirstLineIsDropped) {
  EXPECT_EQ(Rewrite("\xEF\xBB\xBF" + kDefaultLines), kDefaultLines);
  // With the mark left in front, "# c" would not begin with "#" and would be dropped as an unbound
  // line.
  EXPECT_EQ(Rewrite("\xEF\xBB\xBF# c\n" + kDefaultLines), "# c\n" + kDefaultLines);
  EXPECT_EQ(Rewrite("\xEF\xBB\xBF"), kDefaultLines);
}

TEST_F(IniWriteTest, LeftOverTemporaryFileIsTruncatedByTheNextRewrite) {
  // Far longer than the 73 bytes written next; without truncation the rest of the "x" bytes would
  // follow them.
  stick_.Put(kTemporary, std::string(1000, 'x'));
  EXPECT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kPath), kDefaultLines);
}

TEST_F(IniWriteTest, FailedRenameLeavesTheNewContentsUnderTheTemporaryName) {
  // A folder under the file's name can be neither removed nor replaced.
  stick_.Put("ms0:/test.ini/inside", "x");
  // The result is 0 although the rename failed: it reports that the contents were written, not
  // that they reached their final name.
  EXPECT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kTemporary), kDefaultLines);
  EXPECT_EQ(stick_.Get("ms0:/test.ini/inside"), "x");
  EXPECT_EQ(t_.table[0].mark, 6);
}

TEST_F(IniWriteTest, EmptyTableKeepsOnlyComments) {
  // Without bindings no key is known, so "Dec = 5" counts as an unbound line and is dropped.
  IniClear(t_.table);
  stick_.Put(kPath, "# c\nDec = 5\n");
  EXPECT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
  EXPECT_EQ(stick_.Get(kPath), "# c\n");
  EXPECT_EQ(t_.table[0].mark, 0);
}

TEST_F(IniWriteTest, DecimalsFromTwoToTheThirtyFirstUpReadBack) {
  // Written as signed numbers these would get a minus sign, which the decimal parser refuses, and
  // the default 77 would come back.
  for (uint32_t value : {2147483648u, 3000000000u, 4294967295u}) {
    t_.dec = value;
    ASSERT_EQ(IniWrite(t_.table, kPath, "\n"), 0);
    Targets back;
    ASSERT_EQ(IniRead(back.table, kPath), 0);
    EXPECT_EQ(back.dec, value);
  }
}

TEST_F(IniWriteTest, WrittenFileReadsBackTheSameValues) {
  t_.hex = 0x1F;
  t_.dec = 123456;
  t_.mask = kButtonSelect | kButtonLTrigger | kButtonNote;
  std::strcpy(t_.text, "a #b c");
  t_.choice = 0;
  t_.flag = 0;
  ASSERT_EQ(IniWrite(t_.table, kPath, "\r\n"), 0);
  // A new object, whose defaults differ from every value set above, so a field that failed to read
  // back would show.
  Targets back;
  ASSERT_EQ(IniRead(back.table, kPath), 0);
  EXPECT_EQ(back.hex, 0x1Fu);
  EXPECT_EQ(back.dec, 123456u);
  EXPECT_EQ(back.mask, t_.mask);
  EXPECT_STREQ(back.text, "a #b c");
  EXPECT_EQ(back.choice, 0u);
  EXPECT_EQ(back.flag, 0);
}

}  // namespace
