// UTF-8 characters: which byte sequences are one, and where a text is cut to
// keep whole characters; a text that is not UTF-8 is cut where asked.
#include "base/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Points into the string's own storage without copying, so the pointer holds only while that
// string lives unchanged. It carries no length, so both tests pass size() beside it.
const uint8_t* Bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

struct CharCase {
  const char* name;
  // A std::string rather than a C string, since a zero byte is data here: "Zero" is one such byte
  // and must count as size 1.
  std::string bytes;
  // The length the lead byte calls for, which can exceed the bytes given: KanaStartOnly holds two
  // bytes and expects 3.
  uint32_t length;  // 0: no character
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CharCase; without it a failure would dump the struct's raw bytes.
void PrintTo(const CharCase& c, std::ostream* out) {
  *out << c.name;
}

class Utf8CharLengthTest : public ::testing::TestWithParam<CharCase> {};

TEST_P(Utf8CharLengthTest, WellFormedOrNot) {
  const CharCase& c = GetParam();
  EXPECT_EQ(Utf8CharLength(Bytes(c.bytes), static_cast<uint32_t>(c.bytes.size())), c.length);
}

// The cases sit on both sides of each bound: F4 8F BF BF is U+10FFFF, the last code point, and F4
// 90 80 80 would be one past it. ContinuationMissing splits its literal because A is a hex digit
// and would join the \xE3 escape. The names become test names, so they must be unique and without
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Sequences, Utf8CharLengthTest,
    ::testing::Values(CharCase{"Ascii", "A", 1}, CharCase{"Zero", std::string(1, '\0'), 1},
                      CharCase{"TwoBytes", "\xC3\xA9", 2}, CharCase{"Kana", "\xE3\x81\x82", 3},
                      CharCase{"FourBytes", "\xF0\x9F\x98\x80", 4},
                      CharCase{"LargestCharacter", "\xF4\x8F\xBF\xBF", 4},
                      // Only the start is there: it is one as far as it goes.
                      CharCase{"KanaStartOnly", "\xE3\x81", 3}, CharCase{"LeadAlone", "\xF0", 4},
                      CharCase{"LoneContinuation", "\x81", 0},
                      CharCase{"ContinuationMissing",
                               "\xE3"
                               "A",
                               0},
                      CharCase{"OverlongTwoBytes", "\xC0\xAF", 0},
                      CharCase{"OverlongThreeBytes", "\xE0\x80\xAF", 0},
                      CharCase{"OverlongFourBytes", "\xF0\x8F\xBF\xBF", 0},
                      CharCase{"Surrogate", "\xED\xA0\x80", 0},
                      CharCase{"AboveTheLargest", "\xF4\x90\x80\x80", 0},
                      CharCase{"NoLeadAbove", "\xF5\x80\x80\x80", 0},
                      CharCase{"ShiftJisByte", "\x82\xA0", 0}),
    [](const ::testing::TestParamInfo<CharCase>& param) { return param.param.name; });

// Three bytes per character, so Kana(42) is 126 bytes and Kana(43) is 129.
std::string Kana(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\xE3\x81\x82";
  return text;
}

struct CutCase {
  const char* name;
  std::string text;
  uint32_t limit;
  // Bytes to keep: below the limit only where a well-formed character would straddle it.
  uint32_t cut;
};

void PrintTo(const CutCase& c, std::ostream* out) {
  *out << c.name;
}

class Utf8CutLengthTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(Utf8CutLengthTest, BeforeTheCharacterThatWouldNotFit) {
  const CutCase& c = GetParam();
  EXPECT_EQ(Utf8CutLength(Bytes(c.text), static_cast<uint32_t>(c.text.size()), c.limit), c.cut);
}

// With a limit of 127, the last character of Kana(43) covers bytes 126 to 128, so the cut falls
// back to 126. Four bytes after 125 letters would end at 129, giving 125; after 123 letters they
// end exactly at 127 and stay.
INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8CutLengthTest,
    ::testing::Values(
        CutCase{"AsciiAtTheLimit", std::string(128, 'a'), 127, 127},
        CutCase{"KanaEndingAtTheLimit", Kana(42) + "AB", 127, 127},
        CutCase{"KanaAcrossTheLimit", Kana(43), 127, 126},
        CutCase{"TwoByteCharacterAcrossTheLimit", Kana(42) + "\xC3\xA9", 127, 126},
        CutCase{"FourByteCharacterAcrossTheLimit", std::string(125, 'a') + "\xF0\x9F\x98\x80", 127,
                125},
        CutCase{"FourByteCharacterFillingTheLimit",
                std::string(123, 'a') + "\xF0\x9F\x98\x80" + "b", 127, 127},
        // Not UTF-8 somewhere before the limit: no character can
        // be told apart, so the cut stays where it was asked.
        CutCase{"ShiftJis", std::string(64, '\x82') + std::string(64, '\xA0'), 127, 127},
        CutCase{"BrokenEarlyThenKanaAcross", "\xFF" + std::string(122, 'a') + "\xE3\x81\x82" + "a",
                127, 127},
        CutCase{"BrokenCharacterAcross", std::string(126, 'a') + "\xE3" + "a", 127, 127}),
    [](const ::testing::TestParamInfo<CutCase>& param) { return param.param.name; });

}  // namespace
