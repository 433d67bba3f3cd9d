// The reduced SFO: the system menu's constant, and PsfBuildReduced over a
// table of crafted sources, each compared byte for byte with the 236 bytes it
// must give, in a work block that starts out full of noise.
#include "metadata/reduced_sfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "platform/io.h"
#include "psf_builder.h"
#include "temp_dir.h"

namespace metadata_test {
namespace {

// The output takes the first 236 bytes of the block and the source's tables are read in right
// behind it, so a size of 3860, the one LargestSource runs with, uses the block to its last byte:
// 236 + 3860 = 4096.
constexpr uint32_t kWorkBlockSize = 4096;
// A byte the builder fails to write stays A5 and shows up in the comparison; a block of zeros
// would hide missing padding.
constexpr uint8_t kNoise = 0xA5;

// Breaks the dump into lines of 16 bytes, each led by its decimal offset, so a failed EXPECT_EQ
// shows the place in the layout that differs.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) text += "\n" + std::to_string(i) + ":";
    text += ' ';
    // Without the cast a byte of 0x80 or more could be a negative char and index ahead of digits;
    // 0xA5 gives 'A', then '5'.
    text += digits[static_cast<uint8_t>(bytes[i]) >> 4];
    text += digits[static_cast<uint8_t>(bytes[i]) & 15];
  }
  return text;
}

// The bytes written as hexadecimal pairs, blanks ignored.
std::string FromHex(const std::string& text) {
  std::string bytes;
  std::string pair;
  for (char c : text) {
    // Pairs are counted by digits alone, so the adjacent literals of a table join up correctly
    // even with no blank between them.
    if (c == ' ' || c == '\n') continue;
    pair += c;
    // A byte is added only when its second digit arrives; an odd digit at the end is dropped
    // without notice.
    if (pair.size() == 2) {
      bytes.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
      pair.clear();
    }
  }
  return bytes;
}

TEST(SystemMenuSfoTest, ByteForByteTheFixedTable) {
  // The header and three records of 16 bytes: 20 + 48 = 68, the 0x44 given as key table offset.
  // The 32 bytes of keys that follow end at 100, the 0x64 of the data table.
  std::string want = FromHex(
      "00 50 53 46  01 01 00 00  44 00 00 00  64 00 00 00  03 00 00 00"
      "00 00 04 04  04 00 00 00  04 00 00 00  00 00 00 00"
      "0F 00 04 02  04 00 00 00  80 00 00 00  04 00 00 00"
      "15 00 04 04  04 00 00 00  04 00 00 00  84 00 00 00");
  // The explicit length keeps the zeros inside the literal, where a plain conversion would stop
  // after PARENTAL_LEVEL. The keys take 15 + 6 + 8 = 29 bytes, and three zeros pad them to 32.
  want += std::string("PARENTAL_LEVEL\0TITLE\0VERSION\0", 29) + std::string(3, '\0');
  // The slots follow in record order: 4 bytes, 128 for the title ("XMB" and 125 zeros), then 4 for
  // VERSION. That makes 136, and 100 + 136 = 236.
  want += FromHex("01 00 00 00") + "XMB" + std::string(125, '\0') + FromHex("00 00 01 00");
  ASSERT_EQ(want.size(), kReducedSfoSize);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(SystemMenuSfo), kReducedSfoSize), want);
}

// What a builder run gave: its result and the whole work block after it.
struct Built {
  // Stays -1 if the open fails, which is neither the 236 nor the 0 the tests expect, so such a run
  // cannot pass for a refusal.
  int32_t result = -1;
  std::string block;
  std::string sfo() const { return block.substr(0, kReducedSfoSize); }
};

// Runs PsfBuildReduced over a file holding source, size as given.
Built Reduce(const std::string& source, uint32_t size) {
  capture_test::Handheld handheld;
  test_support::WriteHostFile(handheld.Host("ms0:/source.sfo"), source);
  std::vector<uint8_t> block(kWorkBlockSize, kNoise);
  Built built;
  // The lambda holds block and built by reference and runs on the simulated machine, so both have
  // to outlive RunUntil, and the block is copied into built only afterwards.
  capture_test::AddDirectThread(handheld.scenario, [&] {
    int32_t fd = sceIoOpen("ms0:/source.sfo", kIoReadOnly, kIoAccessMode);
    if (fd < 0) return;
    built.result = PsfBuildReduced(fd, block.data(), size);
    sceIoClose(fd);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * capture_test::kMs);
  built.block.assign(block.begin(), block.end());
  return built;
}

// For sources that are whole, with the declared size equal to the file's length.
Built Reduce(const std::string& source) {
  return Reduce(source, static_cast<uint32_t>(source.size()));
}

struct ReduceCase {
  const char* name;
  std::string source;
  int64_t size;  // -1: the source's length
  std::string want;
};

// GoogleTest prints parameters through this; the name replaces a dump of the struct in its
// messages.
void PrintTo(const ReduceCase& c, std::ostream* out) {
  *out << c.name;
}

class PsfBuildReducedTest : public ::testing::TestWithParam<ReduceCase> {};

// The result is checked as well as the bytes, and both sides go through Hex so that a mismatch can
// be read.
TEST_P(PsfBuildReducedTest, GivesTheLayoutByteForByte) {
  const ReduceCase& c = GetParam();
  uint32_t size =
      c.size < 0 ? static_cast<uint32_t>(c.source.size()) : static_cast<uint32_t>(c.size);
  Built built = Reduce(c.source, size);
  EXPECT_EQ(built.result, 236);
  EXPECT_EQ(Hex(built.sfo()), Hex(c.want));
}

const std::string kHello = "Hello";
// The lengths 150, 128 and 127 lie around the most a 128-byte slot can hold with its zero, which
// is 127 characters.
const std::string k150(150, 'L');
const std::string k128(128, 'M');
const std::string k127(127, 'N');

// Sets length apart from the text, which Text cannot do: "Hello" with length 5 leaves its zero
// uncounted, where Text would give 6.
PsfItem Raw(const std::string& key, uint16_t format, uint32_t length, uint32_t maxLength,
            const std::string& slot) {
  return {key, format, length, maxLength, slot};
}

// A source whose PSF length is 3860 and whose tables run 20 bytes further, as
// a PBP's next section does: its TITLE fills the last slot read, no zero in it.
std::string LargestSource() {
  // Header 20, index 48 and keys 28 put the data table at 96; the slots of 4, 3776 and 4 bytes end
  // at 3880, which is 3860 + 20. FILLER's size is chosen for this sum, so a change to any key or
  // slot has to be made good there.
  std::string source = BuildPsf({Integer("PARENTAL_LEVEL", 2), Raw("FILLER", kText, 1, 3776, ""),
                                 Raw("TITLE", kText, 4, 4, "abcd")});
  return source;
}

// TITLE's key is the last thing read but for its zero; its slot, placed over
// the index, was read whole.
std::string KeyCutSource() {
  // The keys start at 20 + 16 = 36, so TITLE lies at 36 to 40 and its zero at 41. With size 21 the
  // read ends after 20 + 21 = 41 bytes, one short of that zero. The data table at 20 keeps the
  // slot inside the read, so only the cut key can stop the match.
  std::string source = BuildPsf({Raw("TITLE", kText, 4, 4, "abc")}, {kPsfMagic, 0x101, 20, -1});
  return source;
}

// Kept entries appear in source order, while every slot passed on the way moves the data position.
// In RepeatedTitleFirstKeptLaterSlotsCounted the PARENTAL_LEVEL value lies at 128 + 64 = 192 in
// the source's data, behind both TITLE slots, though the second one is dropped.
std::vector<ReduceCase> Cases() {
  // TITLE_0 and title are near misses of a kept key, by length and by case. The source's own
  // VERSION is dropped too, as the layout ends in an entry of its own.
  const std::string usual = BuildPsf({
      Text("CATEGORY", "MG", 4),
      Text("DISC_ID", "ULUS12345", 16),
      Integer("PARENTAL_LEVEL", 3),
      Text("TITLE", kHello),
      Text("TITLE_0", "Hallo"),
      Text("title", "lower"),
      Text("VERSION", "1.00", 8),
  });
  const std::vector<Kept> usualKept = {{"PARENTAL_LEVEL", kInteger, 4, Word(3)},
                                       {"TITLE", kText, 6, kHello}};
  // The file has 88 bytes, with its data table at 76. Run with size 88 - 25 = 63, the read ends at
  // 83: the integer at 76 to 79 is whole, the TITLE slot from 80 to 87 is not.
  const std::string slotCut = BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", kHello, 8)});
  // The keys are sought behind the index, here at 20 + 16 * 0xFFFFFFFF. A 32-bit sum would wrap
  // that to 4, back inside the file. The layout's field is 64 bits wide, so this count stays
  // distinct from -1.
  std::string countPast = BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", kHello)},
                                   {kPsfMagic, 0x101, -1, 0xFFFFFFFF});

  // A length equal to the text's is raised by one for the zero. For "Hello" in an 8-byte slot, 5
  // becomes 6 and nine bytes are copied, the ninth being the 'U' of the next slot; in a 5-byte
  // slot the sixth byte is set to zero instead. Kana(43) is 129 bytes, so 42 characters or 126
  // bytes stay, and the length is 127. A PARENTAL_LEVEL in text format takes 128 of the 132 bytes
  // ahead of VERSION, which leaves too little for TITLE.
  return {
      {"UsualOrderKeepsTwoDropsTheRest", usual, -1, ReducedLayout(usualKept)},
      {"TitleAheadOfParentalLevel",
       BuildPsf({Text("TITLE", "Hi"), Text("DISC_ID", "X", 8), Integer("PARENTAL_LEVEL", 9)}), -1,
       ReducedLayout({{"TITLE", kText, 3, "Hi"}, {"PARENTAL_LEVEL", kInteger, 4, Word(9)}})},
      {"LengthWithoutItsZeroIsRaisedAndOneByteMoreComes",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 5, 8, kHello),
                 Text("DISC_ID", "ULUS", 8)}),
       -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)},
                      {"TITLE", kText, 6, kHello + std::string(3, '\0') + "U"}})},
      {"RaisedLengthEndsInAZeroWhenTheSlotHadNone",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 5, 5, kHello),
                 Text("DISC_ID", "ULUS", 8)}),
       -1, ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 6, kHello}})},
      {"LengthWithItsZeroIsKept",
       BuildPsf(
           {Integer("PARENTAL_LEVEL", 1), Text("TITLE", kHello, 8), Text("DISC_ID", "ULUS", 8)}),
       -1, ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 6, kHello}})},
      {"SlotLongerThan128GivesItsFirst127AndAZero",
       BuildPsf({Integer("PARENTAL_LEVEL", 1),
                 Raw("TITLE", kText, 3, 200, std::string("Hi\0", 3) + std::string(197, 'J'))}),
       -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)},
                      {"TITLE", kText, 3, std::string("Hi\0", 3) + std::string(124, 'J')}})},
      {"KeptKeyOfAnotherFormatEndsTheScan",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", 0x0004, 5, 8, kHello),
                 Integer("PARENTAL_LEVEL", 2)}),
       -1, ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}}, "TITLE")},
      {"TextParentalLevelLeavesNoRoomForTitle",
       BuildPsf({Raw("PARENTAL_LEVEL", kText, 2, 4, "1"), Text("TITLE", kHello)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kText, 2, "1"}}, "TITLE")},
      {"RepeatedTitleFirstKeptLaterSlotsCounted",
       BuildPsf({Text("TITLE", "First"), Text("TITLE", "Second", 64), Integer("PARENTAL_LEVEL", 7),
                 Text("TITLE", "Third")}),
       -1, ReducedLayout({{"TITLE", kText, 6, "First"}, {"PARENTAL_LEVEL", kInteger, 4, Word(7)}})},
      {"RepeatedParentalLevelFirstKept",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Integer("PARENTAL_LEVEL", 2), Text("TITLE", "T")}),
       -1, ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 2, "T"}})},
      {"NoTitle", BuildPsf({Integer("PARENTAL_LEVEL", 5), Text("DISC_ID", "ULUS", 8)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(5)}})},
      {"NeitherKey", BuildPsf({Text("CATEGORY", "MG", 4)}), -1, ReducedLayout({})},
      {"Title150CharactersCutTo127",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 151, 200, k150)}), -1,
       ReducedLayout(
           {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 128, k150.substr(0, 127)}})},
      {"Title128CharactersWithoutItsZeroCutTo127",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 128, 128, k128)}), -1,
       ReducedLayout(
           {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 128, k128.substr(0, 127)}})},
      {"Title127CharactersFitsWhole",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", k127, 128)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 128, k127}})},
      // A cut title ends on a whole UTF-8 character; its length counts what
      // was kept and the zero. One of 127 bytes or fewer is copied as it is.
      {"KanaTitleCutBeforeTheCharacterThatDoesNotFit",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", Kana(43), 256)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 127, Kana(42)}})},
      {"KanaAndAnAccentFillingTheSlotLoseTheAccent",
       BuildPsf(
           {Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 128, 128, Kana(42) + "\xC3\xA9")}),
       -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 127, Kana(42)}})},
      {"KanaTitleOf127BytesWhole",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", Kana(42) + "A", 128)}), -1,
       ReducedLayout(
           {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 128, Kana(42) + "A"}})},
      {"TitleNotUtf8CutAt127",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", ShiftJis(100), 256)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)},
                      {"TITLE", kText, 128, ShiftJis(100).substr(0, 127)}})},
      {"CutTitleLengthCountsWhatWasKept",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Raw("TITLE", kText, 4, 200, k150)}), -1,
       ReducedLayout(
           {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 128, k150.substr(0, 127)}})},
      {"ShortTitleNotUtf8CopiedAsItIs",
       BuildPsf({Integer("PARENTAL_LEVEL", 1), Text("TITLE", ShiftJis(10) + "\xE3\x81", 128)}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)},
                      {"TITLE", kText, 23, ShiftJis(10) + "\xE3\x81"}})},
      {"WideIntegerTakesFourBytesItsSlotStillCounted",
       BuildPsf({Raw("PARENTAL_LEVEL", kInteger, 8, 8, Word(4) + "WXYZ"), Text("TITLE", "T")}), -1,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(4)}, {"TITLE", kText, 2, "T"}})},
      {"EntryCountPastTheReadMatchesNothing", countPast, -1, ReducedLayout({})},
      {"KeyCutByTheReadMatchesNothing", KeyCutSource(), 21, ReducedLayout({})},
      {"SlotCutByTheReadMatchesNothing", slotCut, static_cast<int64_t>(slotCut.size()) - 25,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}})},
      {"NoEntries", BuildPsf({}, {kPsfMagic, 0x0123, -1, 0}), -1,
       ReducedLayout({}, "", kPsfMagic, 0x0123)},
      {"LargestSourceTitleInTheLastSlotRead", LargestSource(), 3860,
       ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(2)}, {"TITLE", kText, 5, "abcd"}})},
  };
}

INSTANTIATE_TEST_SUITE_P(Sources, PsfBuildReducedTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<ReduceCase>& param) {
                           // The name becomes part of the test's name, so it has to be unique
                           // within the table and made of letters, digits or underscores.
                           return param.param.name;
                         });

// Low byte first, as the files hold it. The casts keep a byte of 0x80 or more from extending its
// sign over the high half.
uint16_t HalfAt(const std::string& bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// The offsets the source's order decides, read straight from the records.
TEST(PsfBuildReducedOffsetsTest, SourceOrderDecidesKeyAndDataOffsets) {
  // Expected offsets per record in output order, with VERSION as the third.
  struct Order {
    std::vector<PsfItem> items;
    uint16_t keys[3];
    uint32_t data[3];
  };
  // Each offset is the sum of what precedes it. PARENTAL_LEVEL takes 15 key bytes and 4 of data,
  // TITLE takes 6 and 128, so swapping them moves the second record from 15 and 4 to 6 and 128,
  // while VERSION stays at 21 and 132.
  const Order orders[] = {
      {{Integer("PARENTAL_LEVEL", 1), Text("TITLE", "T")}, {0, 15, 21}, {0, 4, 132}},
      {{Text("TITLE", "T"), Integer("PARENTAL_LEVEL", 1)}, {0, 6, 21}, {0, 128, 132}},
  };
  for (const Order& order : orders) {
    std::string sfo = Reduce(BuildPsf(order.items)).sfo();
    EXPECT_EQ(WordAt(sfo, 16), 3u);
    // Records start at 20 and are 16 bytes apart, with the key offset in the first two bytes and
    // the data offset at byte 12.
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(HalfAt(sfo, 20 + 16 * i), order.keys[i]) << i;
      EXPECT_EQ(WordAt(sfo, 20 + 16 * i + 12), order.data[i]) << i;
    }
  }
}

// Sources that did not come whole, or are no PSF: a file built from them
// would be kept for good, so there is nothing to build.
struct RefusedCase {
  const char* name;
  std::function<std::string()> source;
  int64_t size;  // -1: the source's length
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class PsfBuildReducedRefusedTest : public ::testing::TestWithParam<RefusedCase> {};

// Zero is the builder's own answer; a failed open would leave -1 and fail here.
TEST_P(PsfBuildReducedRefusedTest, GivesZero) {
  const RefusedCase& c = GetParam();
  const std::string source = c.source();
  EXPECT_EQ(Reduce(source, c.size < 0 ? static_cast<uint32_t>(source.size())
                                      : static_cast<uint32_t>(c.size))
                .result,
            0);
}

// 208 bytes: header 20, index 32, keys 24 with their padding, data 4 + 128.
std::string UsualSource() {
  return BuildPsf({Integer("PARENTAL_LEVEL", 3), Text("TITLE", kHello)});
}

// The short files miss by as much as 300 bytes and by as little as one, in the tables as in the
// header. HeaderCutShort and EmptyFileOfSizeZero declare size 0, so the header alone has to give
// the refusal.
INSTANTIATE_TEST_SUITE_P(
    Sources, PsfBuildReducedRefusedTest,
    ::testing::Values(RefusedCase{"FileShorterThanItsDeclaredSize", UsualSource,
                                  static_cast<int64_t>(UsualSource().size()) + 300},
                      RefusedCase{"CutOneByteShort",
                                  [] { return UsualSource().substr(0, UsualSource().size() - 1); },
                                  static_cast<int64_t>(UsualSource().size())},
                      RefusedCase{"HeaderCutShort", [] { return UsualSource().substr(0, 19); }, 0},
                      RefusedCase{"EmptyFile", [] { return std::string(); }, 64},
                      RefusedCase{"EmptyFileOfSizeZero", [] { return std::string(); }, 0},
                      RefusedCase{"NoPsfMagic",
                                  [] {
                                    // The magic is stored as 00 'P' 'S' 'F', so index 1 is the
                                    // 'P'. The length and the tables stay right, which leaves the
                                    // magic as the only ground for refusal.
                                    std::string source = UsualSource();
                                    source[1] = 'X';
                                    return source;
                                  },
                                  -1}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

// LargestSource is accepted at 3860 above, so the declared size alone is refused here. A block
// still full of noise shows that the refusal comes before anything is read into it.
TEST(PsfBuildReducedLimitTest, SourceAboveTheLimitIsNotRead) {
  Built built = Reduce(LargestSource(), kReducedSfoMaxSource + 1);
  EXPECT_EQ(built.result, 0);
  EXPECT_EQ(built.block, std::string(kWorkBlockSize, static_cast<char>(kNoise)));
}

// The source's tables are read behind the output; the output never runs
// into them.
TEST(PsfBuildReducedLimitTest, SourceTablesStayBehindTheOutput) {
  // TITLE finds no room behind a PARENTAL_LEVEL in text format. Were it copied all the same, the
  // data would take 128 + 128 + 4 bytes from 100 on and end at 360, well inside the tables that
  // start at 236.
  const std::string source =
      BuildPsf({Raw("PARENTAL_LEVEL", kText, 2, 4, "1"), Text("TITLE", std::string(100, 'T'))});
  Built built = Reduce(source);
  // Source offset 20 lands at block offset 236, so the 188 bytes behind the header must still be
  // there unchanged after the build.
  EXPECT_EQ(built.block.substr(kReducedSfoSize, source.size() - 20), source.substr(20));
}

}  // namespace
}  // namespace metadata_test
