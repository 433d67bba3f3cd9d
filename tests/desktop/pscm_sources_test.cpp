// PSCM.DAT through the running plugin when its sources are at fault: a disc
// that reads badly leaves no file, so that a later launch on a disc that
// reads well writes a whole one; and the pictures beside a module are found
// whatever the length of its path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "pbp_builder.h"
#include "psf_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;
using metadata_test::kInteger;
using metadata_test::kText;
using metadata_test::Word;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

// Runs the simulator on sources that fail or are awkward to reach, and compares the PSCM.DAT it
// leaves with one assembled here byte for byte. A BadDisc case launches twice in one work folder:
// first from a disc with a damaged block or an empty PARAM.SFO, where no file may remain, then
// from a good disc, where the whole file must appear. The second launch depends on what the first
// step left behind. The long-path test uses a fresh folder for the menu and another for a homebrew
// PBP.
constexpr const char* kPscm = "ms0/PSP/SCREENSHOT/ULUS10041/PSCM.DAT";
constexpr size_t kSector = 2048;
// The index follows the 24-byte CSO header, one 32-bit entry for each block.
constexpr size_t kCsoIndexAt = 24;
// Set in an index entry whose block is stored without compression; the other bits give the block's
// position.
constexpr uint32_t kCsoRawBlock = 0x80000000u;

std::string PscmFile(const std::string& sfo, const std::string& icon, const std::string& pic) {
  const uint32_t icon0 = 40 + static_cast<uint32_t>(sfo.size());
  const uint32_t end = icon0 + static_cast<uint32_t>(icon.size());
  const uint32_t last = end + static_cast<uint32_t>(pic.size());
  // A section's size is the gap to the next offset, so the repeated values make the second, third
  // and last three sections after ICON0 and PIC1 empty.
  const uint32_t offsets[8] = {40, icon0, end, end, end, last, last, last};
  return metadata_test::PbpWithOffsets(offsets, sfo + icon + pic);
}

const std::string kParamSfo = test_support::SdkParamSfo("On Disc");
// Pictures whose blocks compress, so that damage to one fails its inflation.
std::string Rows(const std::string& what, size_t bytes) {
  // A row names the offset it starts at, so no two are alike: "icon row 0" and its newline take 11
  // bytes, and "icon row 11" comes next.
  std::string rows;
  while (rows.size() < bytes) rows += what + " row " + std::to_string(rows.size()) + "\n";
  return rows.substr(0, bytes);
}

const std::string kIcon = Rows("icon", 5000);
const std::string kPic = Rows("background", 9000);
const std::string kWhole =
    PscmFile(metadata_test::ReducedLayout(
                 {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 8, "On Disc"}}),
             kIcon, kPic);

class BadDisc : public testing::Test {
 public:
  void SetUp() override {
    WriteHostFile(work.path() / "disc/UMD_DATA.BIN", "ULUS-10041|0001|G");
    WriteHostFile(work.path() / "disc/PSP_GAME/PARAM.SFO", kParamSfo);
    WriteHostFile(work.path() / "disc/PSP_GAME/ICON0.PNG", kIcon);
    WriteHostFile(work.path() / "disc/PSP_GAME/PIC1.PNG", kPic);
  }

  void MakeImage(const std::string& name) {
    // The quotes keep a path with spaces in one argument.
    const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                                (work.path() / "disc").string() + "' '" +
                                (work.path() / name).string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // A CSO image of the disc whose block holding the start of file's bytes
  // does not inflate: reads of it fail.
  std::string DamagedImage(const std::string& file) {
    MakeImage("disc.iso");
    MakeImage("good.cso");
    // The plain image shows where the file's bytes lie; the compressed one would not contain them
    // in readable form.
    const size_t at = ReadHostFile(work.path() / "disc.iso").find(file);
    EXPECT_NE(at, std::string::npos);
    std::string cso = ReadHostFile(work.path() / "good.cso");
    // A file starting at byte 61440 is in block 30, whose entry is at 24 + 120 = 144. The entry
    // after it, at 148, tells where the block ends.
    const size_t word = kCsoIndexAt + 4 * (at / kSector);
    const uint32_t start = test_support::GetWord(cso, word);
    // The flag in this entry belongs to the following block, so it is masked off before the value
    // serves as an end.
    const uint32_t end = test_support::GetWord(cso, word + 4) & ~kCsoRawBlock;
    // A raw block would not fail to inflate: the read would succeed and deliver the overwritten
    // bytes.
    EXPECT_EQ(start & kCsoRawBlock, 0u) << "the block compresses";
    // The low three bits of 0xFF announce a deflate block of the reserved type, which an inflater
    // has to reject at once. The length is unchanged, so the index still fits.
    for (uint32_t i = start; i < end; ++i) cso[i] = '\xFF';
    WriteHostFile(work.path() / "bad.cso", cso);
    return "bad.cso";
  }

  // One shot of a game booted from the disc, on the same stick every time.
  nlohmann::json Launch(const std::string& disc) {
    return RunSimJson(work.path(), {"--app", "game", "--boot", "umd", "--disc", disc, "--press",
                                    "NOTE@1", "--no-frame"});
  }

  test_support::TempDir work;
};

// badDisc runs before the first launch and goodDisc after it, so goodDisc may use or repair what
// badDisc left in the work folder.
struct Fault {
  const char* name;
  std::function<std::string(BadDisc&)> badDisc;  // gives the --disc value
  std::function<std::string(BadDisc&)> goodDisc;
};

// GoogleTest finds this by argument type and names the case in its messages by it.
void PrintTo(const Fault& f, std::ostream* out) {
  *out << f.name;
}

class BadDiscTest : public BadDisc, public testing::WithParamInterface<Fault> {};

TEST_P(BadDiscTest, LeavesNoPscmForALaterLaunchToWrite) {
  const std::string bad = GetParam().badDisc(*this);
  const nlohmann::json first = Launch(bad);
  ASSERT_EQ(first["shots"].size(), 1u);
  EXPECT_EQ(first["shots"][0]["folder"], "ms0:/PSP/SCREENSHOT/ULUS10041");
  // The writer thread did start, so the missing file below comes from its failing and not from its
  // never being asked.
  EXPECT_EQ(first["pbp_threads"], 1);
  EXPECT_TRUE(first["pscm"].empty()) << first["pscm"].dump();
  EXPECT_FALSE(fs::exists(work.path() / kPscm));

  const nlohmann::json second = Launch(GetParam().goodDisc(*this));
  ASSERT_EQ(second["pscm"].size(), 1u);
  EXPECT_EQ(ReadHostFile(work.path() / kPscm), kWhole);
}

// The two damaged-block cases take good.cso for the second launch, which DamagedImage made on the
// way to bad.cso. The third uses the disc folder itself, empties its PARAM.SFO and then puts the
// contents back.
INSTANTIATE_TEST_SUITE_P(
    Discs, BadDiscTest,
    testing::Values(Fault{"ParamSfoBlockDamaged",
                          [](BadDisc& test) { return test.DamagedImage(kParamSfo); },
                          [](BadDisc&) { return std::string("good.cso"); }},
                    Fault{"IconBlockDamaged",
                          [](BadDisc& test) { return test.DamagedImage(kIcon); },
                          [](BadDisc&) { return std::string("good.cso"); }},
                    Fault{"ParamSfoEmpty",
                          [](BadDisc& test) {
                            WriteHostFile(test.work.path() / "disc/PSP_GAME/PARAM.SFO", "");
                            return std::string("disc");
                          },
                          [](BadDisc& test) {
                            WriteHostFile(test.work.path() / "disc/PSP_GAME/PARAM.SFO", kParamSfo);
                            return std::string("disc");
                          }}),
    [](const testing::TestParamInfo<Fault>& param) { return std::string(param.param.name); });

std::string Shipped(const std::string& name) {
  return ReadHostFile(fs::path(VISTREL_SIM_PATH).parent_path() / name);
}

// A module path of 128 characters or more: the pictures beside it are found
// and copied, in the system menu and for a PBP whose icon section is empty.
TEST(LongModulePath, FindsThePicturesBesideTheModule) {
  // 15 characters of prefix, 120 of padding and 16 for the file name make a path of 151.
  const std::string folder = "ms0:/seplugins/" + std::string(120, 'p');
  const std::string modulePath = folder + "/Vistrel-png.prx";
  ASSERT_GE(modulePath.size(), 128u);
  const std::string menuSfo = metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 4, "XMB"}});
  const std::string icon = Shipped("default_icon0.png");
  // An empty icon would let the comparisons below hold without a picture having been found.
  ASSERT_FALSE(icon.empty());

  test_support::TempDir menu;
  const nlohmann::json inMenu =
      RunSimJson(menu.path(), {"--module-path", modulePath, "--no-frame"});
  ASSERT_EQ(inMenu["pscm"].size(), 1u);
  EXPECT_EQ(ReadHostFile(inMenu["pscm"][0]["file"].get<std::string>()),
            PscmFile(menuSfo, icon, Shipped("xmb_pic1.png")));

  test_support::TempDir game;
  test_support::PbpSections sections;
  sections.paramSfo = test_support::SdkParamSfo("abc");
  // icon0 stays unset, so the expected file takes its icon from beside the module but its
  // background from this PBP.
  sections.pic1 = kPic;
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7F escape.
  sections.dataPsp =
      "\x7F"
      "ELF";
  WriteHostFile(game.path() / "ms0/PSP/GAME/abc/EBOOT.PBP", test_support::BuildPbp(sections));
  const nlohmann::json ownPbp = RunSimJson(
      game.path(), {"--module-path", modulePath, "--no-frame", "--app", "game", "--launch-file",
                    "ms0:/PSP/GAME/abc/EBOOT.PBP", "--start-module", "MyGame@0.5"});
  ASSERT_EQ(ownPbp["pscm"].size(), 1u);
  EXPECT_EQ(ReadHostFile(ownPbp["pscm"][0]["file"].get<std::string>()),
            PscmFile(metadata_test::ReducedLayout(
                         {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 4, "abc"}}),
                     icon, kPic));
}

}  // namespace
}  // namespace desktop_test
