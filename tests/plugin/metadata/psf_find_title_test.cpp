// The TITLE lookup: the reading rules of a PSF, the sizes accepted, and that
// no value in a file makes it read stale bytes or leave its buffer.
#include "metadata/psf_find_title.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "pbp_builder.h"
#include "platform/io.h"

namespace capture_test {
namespace {

using test_support::BuildPsf;
using test_support::PsfInteger;
using test_support::PsfText;
using test_support::PutHalf;
using test_support::PutWord;

constexpr int32_t kTitleBytes = 128;
constexpr char kStale = '\xAA';      // what the work buffer held before the call
constexpr char kUntouched = '\xEE';  // what dest held before the call
constexpr int32_t kWholeFile = -1000;

struct Lookup {
  int32_t result = -1;
  std::string dest;
};

// Puts file on the stick, opens it and looks TITLE up in a buffer of stale
// bytes; size kWholeFile stands for the file's length.
Lookup FindTitle(const std::string& file, int32_t size = kWholeFile, int32_t maxlen = kTitleBytes) {
  Handheld handheld;
  handheld.PutFile("ms0:/PARAM.SFO", file);
  Lookup lookup;
  AddDirectThread(handheld.scenario, [&] {
    std::vector<uint8_t> buffer(kScratchBufferSize, static_cast<uint8_t>(kStale));
    std::string dest(static_cast<size_t>(maxlen), kUntouched);
    int32_t fd = sceIoOpen("ms0:/PARAM.SFO", kIoReadOnly, kIoAccessMode);
    ASSERT_GE(fd, 0);
    lookup.result = PsfFindTitle(fd, buffer.data(),
                                 size == kWholeFile ? static_cast<int32_t>(file.size()) : size,
                                 reinterpret_cast<uint8_t*>(dest.data()), maxlen);
    sceIoClose(fd);
    lookup.dest = dest;
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);
  return lookup;
}

std::string Padded(const std::string& bytes, size_t length = kTitleBytes) {
  std::string padded = bytes;
  padded.resize(length, '\0');
  return padded;
}

const std::string kNotFound(kTitleBytes, kUntouched);

// The index record of entry i, for tests that bend one field.
size_t Entry(size_t i) {
  return test_support::kPsfHeaderBytes + test_support::kPsfEntryBytes * i;
}

struct FindCase {
  const char* name;
  std::function<std::string()> file;
  int32_t result;
  std::string dest;
  int32_t size = kWholeFile;
};

void PrintTo(const FindCase& c, std::ostream* out) {
  *out << c.name;
}

class PsfFindTitleTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(PsfFindTitleTest, CopiesTheFirstTitleSlot) {
  const FindCase& c = GetParam();
  Lookup lookup = FindTitle(c.file(), c.size);
  EXPECT_EQ(lookup.result, c.result);
  EXPECT_EQ(lookup.dest, c.dest);
}

std::string SdkWithTitle() {
  return test_support::SdkParamSfo("abc");
}

// A PSF of exactly size bytes whose TITLE slot is its last maxLength bytes.
std::string TitleEndingAt(size_t size, uint32_t maxLength, const std::string& text) {
  std::vector<test_support::PsfField> fields = {PsfText("FILLER", "", 4),
                                                PsfText("TITLE", text, maxLength)};
  fields[0].maxLength += static_cast<uint32_t>(size - BuildPsf(fields).size());
  return BuildPsf(fields);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, PsfFindTitleTest,
    ::testing::Values(
        FindCase{"SdkParamSfo", SdkWithTitle, kTitleBytes, Padded("abc")},
        FindCase{"NoEntries", [] { return BuildPsf({}); }, 0, kNotFound},
        FindCase{"NoTitleKey",
                 [] {
                   return BuildPsf({PsfText("CATEGORY", "MG"), PsfInteger("REGION", 1)});
                 },
                 0, kNotFound},
        FindCase{
            "FirstOfTwoWins",
            [] {
              return BuildPsf({PsfText("TITLE", "first", 128), PsfText("TITLE", "second", 128)});
            },
            kTitleBytes, Padded("first")},
        FindCase{"LongerKeyAndOtherCaseDoNotMatch",
                 [] {
                   return BuildPsf({PsfText("TITLE_01", "localised", 128),
                                    PsfText("title", "lower", 128), PsfText("TITL", "short", 128),
                                    PsfText("TITLE", "real", 128)});
                 },
                 kTitleBytes, Padded("real")},
        // The copy takes 128 bytes whatever the slot's size: the slot behind comes along.
        FindCase{"ShortSlotRunsIntoTheNext",
                 [] {
                   return BuildPsf({PsfText("TITLE", "abcdefg", 8), PsfText("Z", "zz", 120)});
                 },
                 kTitleBytes, Padded(std::string("abcdefg\0zz", 10))},
        FindCase{"FullSlotHasNoTerminator",
                 [] {
                   return BuildPsf({PsfText("TITLE", "abcd", 4), PsfText("Z", "zz", 124)});
                 },
                 kTitleBytes, Padded(std::string("abcdzz", 6))},
        // Slots follow in index order; the data offsets and the header's key
        // table offset say otherwise and are not used.
        FindCase{"SlotPositionFromMaximumLengthsNotOffsets",
                 [] {
                   std::string psf =
                       BuildPsf({PsfText("A", "skip me", 1000), PsfText("TITLE", "found", 128)});
                   PutWord(psf, Entry(0) + 12, 500);
                   PutWord(psf, Entry(1) + 12, 0);
                   PutWord(psf, 8, 0xFFFF);
                   return psf;
                 },
                 kTitleBytes, Padded("found")},
        // As the SDK's tool may end a PSF: a TITLE slot under 128 bytes at the
        // very end. What no read delivered comes back as zeros, not as what
        // the buffer held before.
        FindCase{"ShortSlotAtTheEndGivesZerosAfterIt",
                 [] {
                   return BuildPsf({PsfInteger("BOOTABLE", 1), PsfText("TITLE", "abc", 8)});
                 },
                 kTitleBytes, Padded("abc")},
        FindCase{"SizeZeroReadsTheHeaderAlone", SdkWithTitle, 0, kNotFound, 0},
        // The largest size fills the buffer; a slot in its last 4 bytes is
        // copied up to the buffer's end and the rest is zeros.
        FindCase{"LargestSizeSlotAtTheBufferEnd", [] { return TitleEndingAt(4096, 4, "xyz"); },
                 kTitleBytes, Padded("xyz"), kPsfMaxSize},
        FindCase{"SizeAboveLargestRefused", [] { return TitleEndingAt(4096, 4, "xyz"); }, 0,
                 kNotFound, kPsfMaxSize + 1},
        FindCase{"NegativeSizeRefused", SdkWithTitle, 0, kNotFound, -1},
        // Bytes the file does not hold never match.
        FindCase{"HeaderCutShort", [] { return SdkWithTitle().substr(0, 18); }, 0, kNotFound},
        FindCase{"IndexBeyondTheFile",
                 [] {
                   std::string psf = SdkWithTitle();
                   PutWord(psf, 16, 0xFFFFFFFFu);
                   return psf;
                 },
                 0, kNotFound},
        FindCase{"KeyBeyondTheFile",
                 [] {
                   std::string psf = SdkWithTitle();
                   PutHalf(psf, Entry(7), 0xFFFF);
                   return psf;
                 },
                 0, kNotFound},
        // A key past the bytes read is no key: the entry is passed over, as
        // the reduced SFO builder passes it over.
        FindCase{
            "KeyBeyondTheFileIsPassedOver",
            [] {
              std::string psf = BuildPsf({PsfText("A", "a", 4), PsfText("TITLE", "behind", 128)});
              PutHalf(psf, Entry(0), 0xFFFF);
              return psf;
            },
            kTitleBytes, Padded("behind")},
        // A slot declared larger than the bytes read: its first 128 bytes,
        // all a reader takes, were read.
        FindCase{"SlotLargerThanTheReadNeedsItsFirst128Bytes",
                 [] {
                   std::string psf = BuildPsf({PsfInteger("A", 1), PsfText("TITLE", "big", 4000)});
                   return psf.substr(0, psf.size() - 4000 + 128);
                 },
                 kTitleBytes, Padded("big")},
        // The header's bytes are never a value.
        FindCase{"SlotInTheHeaderIsNoValue",
                 [] {
                   std::string psf = BuildPsf({PsfText("TITLE", "abc", 128)});
                   PutWord(psf, 12, 4);
                   return psf;
                 },
                 0, kNotFound},
        // A truncated file: its TITLE slot lies partly or wholly past its end.
        // A whole slot of zeros would give every such file one folder.
        FindCase{"SlotPartlyBeyondTheFile",
                 [] { return SdkWithTitle().substr(0, SdkWithTitle().size() - 1); }, 0, kNotFound},
        FindCase{"SlotWhollyBeyondTheFile",
                 [] {
                   std::string psf = SdkWithTitle();
                   return psf.substr(0, psf.size() - 128);
                 },
                 0, kNotFound},
        FindCase{"DataTableFarOut",
                 [] {
                   std::string psf = SdkWithTitle();
                   PutWord(psf, 12, 0xFFFFFFF0u);
                   return psf;
                 },
                 0, kNotFound},
        // Maximum lengths that would wrap a 32-bit sum back into the buffer.
        FindCase{
            "SlotSumPastFourGigabytes",
            [] {
              std::string psf = BuildPsf({PsfText("A", "a", 16), PsfText("TITLE", "abc", 128)});
              PutWord(psf, Entry(0) + 8, 0xFFFFFFF0u);
              return psf;
            },
            0, kNotFound}),
    [](const ::testing::TestParamInfo<FindCase>& param) { return param.param.name; });

TEST(PsfFindTitleCopyTest, CopiesExactlyMaxlenBytes) {
  Lookup lookup = FindTitle(test_support::SdkParamSfo("abc"), kWholeFile, 4);
  EXPECT_EQ(lookup.result, 4);
  EXPECT_EQ(lookup.dest, std::string("abc\0", 4));
}

}  // namespace
}  // namespace capture_test
