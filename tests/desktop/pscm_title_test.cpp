// The title in PSCM.DAT through the running plugin: a long title, from a disc
// and from a PBP, keeps whole UTF-8 characters in the reduced SFO while the
// folder keeps the name that the title slot's 128 raw bytes give; and the
// folder of a PBP and its PSCM.DAT take one TITLE from one file.
#include <gtest/gtest.h>
#include <nettle/sha1.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pbp_builder.h"
#include "psf_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

using metadata_test::Kana;
using metadata_test::kInteger;
using metadata_test::kText;
using metadata_test::ShiftJis;
using metadata_test::Word;

constexpr const char* kEboot = "ms0:/PSP/GAME/title/EBOOT.PBP";
constexpr const char* kDiscFolder = "ms0:/PSP/SCREENSHOT/ULUS10041";
constexpr size_t kTitleSlot = 256;  // room for titles longer than a reduced SFO keeps
constexpr size_t kHashedBytes = 128;
constexpr size_t kSfoAt = 40;
constexpr size_t kSfoSize = 236;

// The folder a title-hash names: "PS", then the first four bytes of the
// SHA-1 of the slot's first 128 bytes, read little-endian.
std::string HashFolder(const std::string& slot) {
  std::string bytes = slot.substr(0, kHashedBytes);
  bytes.resize(kHashedBytes, '\0');
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_digest(&context, sizeof digest, digest);
  char name[16];
  std::snprintf(name, sizeof name, "PS%02X%02X%02X%02X", digest[3], digest[2], digest[1],
                digest[0]);
  return std::string("ms0:/PSP/SCREENSHOT/") + name;
}

std::string ParamSfo(const std::string& title) {
  std::vector<test_support::PsfField> fields = test_support::SdkParamSfoFields(title);
  fields.back().maxLength = kTitleSlot;
  return test_support::BuildPsf(fields);
}

// The folder and the reduced SFO of the one shot of a run.
struct Written {
  std::string folder;
  std::string sfo;
};

Written Shoot(const std::filesystem::path& work, const std::vector<std::string>& launch) {
  std::vector<std::string> args = {"--clock", "2024-01-05 09:30:06", "--no-frame"};
  args.insert(args.end(), launch.begin(), launch.end());
  const nlohmann::json report = RunSimJson(work, args);
  Written written;
  if (report["shots"].size() != 1 || report["pscm"].size() != 1) {
    ADD_FAILURE() << report.dump();
    return written;
  }
  written.folder = report["shots"][0]["folder"];
  written.sfo = test_support::ReadHostFile(report["pscm"][0]["file"].get<std::string>())
                    .substr(kSfoAt, kSfoSize);
  return written;
}

Written FromDisc(const std::string& title) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "disc/UMD_DATA.BIN", "ULUS-10041|0001|G");
  test_support::WriteHostFile(work.path() / "disc/PSP_GAME/PARAM.SFO", ParamSfo(title));
  return Shoot(work.path(), {"--app", "game", "--boot", "umd", "--disc", "disc"});
}

Written FromPbp(const std::string& paramSfo) {
  test_support::TempDir work;
  test_support::PbpSections sections;
  sections.paramSfo = paramSfo;
  sections.dataPsp =
      "\x7F"
      "ELF";
  test_support::WriteHostFile(work.path() / "ms0/PSP/GAME/title/EBOOT.PBP",
                              test_support::BuildPbp(sections));
  return Shoot(work.path(),
               {"--app", "game", "--launch-file", kEboot, "--start-module", "MyGame@0.5"});
}

// The reduced SFO that keeps these bytes of the title, with their zero.
std::string ReducedWith(const std::string& kept) {
  return metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(1)},
       {"TITLE", kText, static_cast<uint32_t>(kept.size() + 1), kept}});
}

struct LongTitle {
  const char* name;
  std::string title;
  std::string kept;
};

void PrintTo(const LongTitle& c, std::ostream* out) {
  *out << c.name;
}

class LongTitleTest : public testing::TestWithParam<LongTitle> {};

TEST_P(LongTitleTest, KeepsWholeCharactersAndTheFolderName) {
  const LongTitle& c = GetParam();
  ASSERT_LE(c.kept.size(), 127u);
  const Written disc = FromDisc(c.title);
  EXPECT_EQ(disc.folder, kDiscFolder);
  EXPECT_EQ(disc.sfo, ReducedWith(c.kept));

  const Written pbp = FromPbp(ParamSfo(c.title));
  EXPECT_EQ(pbp.folder, HashFolder(c.title));
  EXPECT_EQ(pbp.sfo, ReducedWith(c.kept));
}

INSTANTIATE_TEST_SUITE_P(
    Titles, LongTitleTest,
    testing::Values(LongTitle{"FortyTwoKanaAndALetter", Kana(42) + "A", Kana(42) + "A"},
                    LongTitle{"FortyThreeKana", Kana(43), Kana(42)},
                    LongTitle{"FortyTwoKanaAndAnAccent", Kana(42) + "\xC3\xA9", Kana(42)},
                    LongTitle{"TwoHundredLetters", std::string(200, 't'), std::string(127, 't')},
                    LongTitle{"NotUtf8", ShiftJis(100), ShiftJis(100).substr(0, 127)}),
    [](const testing::TestParamInfo<LongTitle>& param) { return param.param.name; });

// Where the title lookup and the reduced SFO builder once read one PSF two
// ways, a title's PBP labelled the shared Homebrew folder with its title for
// good: its folder is now named after the title its PSCM.DAT holds.
struct OneTitle {
  const char* name;
  std::string (*paramSfo)();
};

void PrintTo(const OneTitle& c, std::ostream* out) {
  *out << c.name;
}

class OneTitleTest : public testing::TestWithParam<OneTitle> {};

TEST_P(OneTitleTest, FolderAndPscmTakeTheSameTitle) {
  const Written pbp = FromPbp(GetParam().paramSfo());
  EXPECT_EQ(pbp.folder, "ms0:/PSP/SCREENSHOT/PS52D34C03");
  EXPECT_EQ(pbp.sfo, ReducedWith("abc"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, OneTitleTest,
    testing::Values(OneTitle{"FirstKeyOffsetPastTheRead",
                             [] {
                               std::string psf = test_support::SdkParamSfo("abc");
                               test_support::PutHalf(psf, 20, 0x4000);
                               return psf;
                             }},
                    OneTitle{"TitleSlotDeclaredPastTheRead",
                             [] {
                               std::vector<test_support::PsfField> fields =
                                   test_support::SdkParamSfoFields("abc");
                               fields.back().maxLength = 0x4000;
                               std::string psf = test_support::BuildPsf(fields);
                               return psf.substr(0, psf.size() - 0x4000 + kHashedBytes);
                             }}),
    [](const testing::TestParamInfo<OneTitle>& param) { return param.param.name; });

}  // namespace
}  // namespace desktop_test
