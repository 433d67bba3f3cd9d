// One reading rule for a PSF: the TITLE lookup, which names a title's folder,
// and the reduced SFO builder, which writes the PSCM.DAT inside it, take the
// same TITLE from the same file, bent where the two once read it apart.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "metadata/psf_find_title.h"
#include "metadata/reduced_sfo.h"
#include "pbp_builder.h"
#include "platform/io.h"

namespace metadata_test {
namespace {

using test_support::PutHalf;
using test_support::PutWord;

constexpr const char* kFile = "ms0:/PARAM.SFO";
constexpr int32_t kTitleBytes = 128;
constexpr size_t kReducedKeyTable = 68;
constexpr size_t kReducedDataTable = 100;

struct Readings {
  std::optional<std::string> lookup;   // the text of the 128 bytes the lookup copied
  std::optional<std::string> reduced;  // the TITLE text of the reduced SFO
};

std::string TextOf(const std::string& bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

std::optional<std::string> ReducedTitle(const std::string& sfo) {
  const uint32_t count = test_support::GetWord(sfo, 16);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t record = 20 + 16 * i;
    const size_t key = kReducedKeyTable + static_cast<uint8_t>(sfo[record]);
    if (TextOf(sfo.substr(key)) != "TITLE") continue;
    return TextOf(sfo.substr(kReducedDataTable + test_support::GetWord(sfo, record + 12), 128));
  }
  return std::nullopt;
}

// Both readers over one file of the stick, each in a block of its own.
Readings ReadBoth(const std::string& psf) {
  capture_test::Handheld handheld;
  handheld.PutFile(kFile, psf);
  Readings readings;
  capture_test::AddDirectThread(handheld.scenario, [&] {
    std::vector<uint8_t> block(kScratchBufferSize, 0xA5);
    uint8_t title[kTitleBytes];
    int32_t fd = sceIoOpen(kFile, kIoReadOnly, kIoAccessMode);
    ASSERT_GE(fd, 0);
    const int32_t size = static_cast<int32_t>(psf.size());
    if (PsfFindTitle(fd, block.data(), size, title, kTitleBytes) == kTitleBytes)
      readings.lookup = TextOf(std::string(reinterpret_cast<char*>(title), kTitleBytes));
    sceIoLseek32(fd, 0, kIoSeekSet);
    std::memset(block.data(), 0xA5, block.size());
    if (PsfBuildReduced(fd, block.data(), static_cast<uint32_t>(size)) ==
        static_cast<int32_t>(kReducedSfoSize))
      readings.reduced = ReducedTitle(std::string(block.begin(), block.begin() + kReducedSfoSize));
    sceIoClose(fd);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * capture_test::kMs);
  return readings;
}

// The index record of entry i.
size_t Entry(size_t i) {
  return test_support::kPsfHeaderBytes + test_support::kPsfEntryBytes * i;
}

struct RuleCase {
  const char* name;
  std::function<std::string()> psf;
  std::optional<std::string> title;
};

void PrintTo(const RuleCase& c, std::ostream* out) {
  *out << c.name;
}

class OneReadingRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(OneReadingRule, LookupAndBuilderTakeTheSameTitle) {
  const Readings readings = ReadBoth(GetParam().psf());
  EXPECT_EQ(readings.lookup, GetParam().title);
  EXPECT_EQ(readings.reduced, GetParam().title);
}

std::string Sdk() {
  return test_support::SdkParamSfo("abc");
}

// The SDK's keys with the TITLE slot declared as given.
std::string TitleSlotOf(uint32_t maxLength) {
  std::vector<test_support::PsfField> fields = test_support::SdkParamSfoFields("abc");
  fields.back().maxLength = maxLength;
  std::string psf = test_support::BuildPsf(fields);
  return psf.substr(0, psf.size() - maxLength + 128);
}

INSTANTIATE_TEST_SUITE_P(
    Files, OneReadingRule,
    ::testing::Values(
        RuleCase{"AsTheSdkWritesIt", Sdk, "abc"},
        // An entry whose key lies past the bytes read is passed over by both.
        RuleCase{"FirstKeyOffsetPastTheRead",
                 [] {
                   std::string psf = Sdk();
                   PutHalf(psf, Entry(0), 0x4000);
                   return psf;
                 },
                 "abc"},
        RuleCase{"TitleKeyPastTheRead",
                 [] {
                   std::string psf = Sdk();
                   PutHalf(psf, Entry(7), 0x4000);
                   return psf;
                 },
                 std::nullopt},
        // Both take at most the slot's first 128 bytes, whatever it declares.
        RuleCase{"TitleSlotDeclaredPastTheRead", [] { return TitleSlotOf(0x4000); }, "abc"},
        RuleCase{"TitleSlotCutInsideItsFirst128Bytes",
                 [] { return TitleSlotOf(0x4000).substr(0, Sdk().size() - 1); }, std::nullopt},
        // The header's bytes are no value to either.
        RuleCase{"TitleSlotInTheHeader",
                 [] {
                   std::string psf =
                       test_support::BuildPsf({test_support::PsfText("TITLE", "abc", 128)});
                   PutWord(psf, 12, 4);
                   return psf;
                 },
                 std::nullopt}),
    [](const ::testing::TestParamInfo<RuleCase>& param) { return param.param.name; });

}  // namespace
}  // namespace metadata_test
