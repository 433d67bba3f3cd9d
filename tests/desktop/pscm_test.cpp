// PSCM.DAT through the desktop command: the report's pscm field, the pictures
// it installs beside the module, and --pscm with --extract on good and
// damaged files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "psf_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;
using metadata_test::kInteger;
using metadata_test::kText;
using metadata_test::Word;

// Checks PSCM.DAT from both ends: the simulator writes it during a run, and its --pscm mode reads
// it back. The PscmReport tests plant sources in a temporary folder, run once and compare the file
// named in the JSON report with one that PscmFile assembles from the expected SFO and pictures.
// The PscmTool and DamagedPscm tests look at printed text, extracted pictures and exit status,
// mostly on files built here. Each test has its own work folder, since a PSCM.DAT that already
// exists is kept and drops out of the report.
const std::vector<std::string> kClock = {"--clock", "2024-01-05 09:30:06"};

// The pictures lie in the folder of the vistrel-sim executable, so the expected bytes follow
// whatever is shipped there.
std::string Shipped(const std::string& name) {
  return test_support::ReadHostFile(fs::path(VISTREL_SIM_PATH).parent_path() / name);
}

// The file as its layout gives it: header, SFO, ICON0, PIC1.
std::string PscmFile(const std::string& sfo, const std::string& icon, const std::string& pic) {
  // The header takes 40 bytes: magic, version and eight 4-byte offsets. With a 236-byte SFO, the
  // icon "icon" and the picture "background", icon0 is 276, end is 280 and last is 290.
  const uint32_t icon0 = 40 + static_cast<uint32_t>(sfo.size());
  const uint32_t end = icon0 + static_cast<uint32_t>(icon.size());
  const uint32_t last = end + static_cast<uint32_t>(pic.size());
  // A section runs up to the next offset, so equal neighbours are empty sections. Only the first,
  // ICON0 and PIC1 hold bytes, and an empty pic makes end and last the same.
  const uint32_t offsets[8] = {40, icon0, end, end, end, last, last, last};
  return metadata_test::PbpWithOffsets(offsets, sfo + icon + pic);
}

// The text length counts the closing zero byte, so "XMB" has length 4.
std::string MenuSfo() {
  return metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 4, "XMB"}});
}

// args is taken by value, so passing the shared kClock leaves it unchanged.
std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(PscmReport, SystemMenuShotWritesItsFolderMetadataFromTheShippedPictures) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), kClock);
  ASSERT_EQ(report["shots"].size(), 1u);
  ASSERT_EQ(report["pscm"].size(), 1u);
  const nlohmann::json& pscm = report["pscm"][0];
  const std::string icon = Shipped("default_icon0.png");
  const std::string pic = Shipped("xmb_pic1.png");
  // Without these two checks, a missing shipped picture could match an empty section and the test
  // would prove nothing.
  ASSERT_FALSE(icon.empty());
  ASSERT_FALSE(pic.empty());

  EXPECT_EQ(pscm["path"], "ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT");
  EXPECT_EQ(test_support::ReadHostFile(pscm["file"].get<std::string>()),
            PscmFile(MenuSfo(), icon, pic));
  // A 20-byte header, three 16-byte entries, 29 bytes of keys padded to 32, and 4 + 128 + 4 bytes
  // of values: 20 + 48 + 32 + 136 = 236.
  EXPECT_EQ(pscm["sfo_bytes"], 236);
  EXPECT_EQ(pscm["icon0_bytes"], icon.size());
  EXPECT_EQ(pscm["pic1_bytes"], pic.size());
  EXPECT_TRUE(pscm["valid"].get<bool>());
  // Written after the shot that prepared the folder.
  EXPECT_GE(pscm["open_us"].get<uint64_t>(), report["shots"][0]["t_us"].get<uint64_t>());
  EXPECT_GT(pscm["close_us"].get<uint64_t>(), pscm["open_us"].get<uint64_t>());
  // default_pic1.png is installed too, although the menu's file is made with xmb_pic1.png.
  for (const char* name : {"default_icon0.png", "default_pic1.png", "xmb_pic1.png"})
    EXPECT_EQ(test_support::ReadHostFile(work.path() / "ms0/seplugins" / name), Shipped(name))
        << name;

  // A fresh folder is needed: in the first one PSCM.DAT exists by now, so a second run would have
  // no new file to mention.
  test_support::TempDir again;
  const CommandResult human = RunSim(again.path(), {kClock[0], kClock[1], "--verbose"});
  EXPECT_NE(human.out.find("PSCM.DAT"), std::string::npos) << human.out;
}

TEST(PscmReport, PicturesAlreadyBesideTheModuleAreKept) {
  test_support::TempDir work;
  fs::create_directories(work.path() / "ms0/PSP");
  // The text is no PNG, which shows that the icon is copied byte for byte, without a look at its
  // contents.
  test_support::WriteHostFile(work.path() / "ms0/seplugins/default_icon0.png", "my own icon");
  const nlohmann::json report = RunSimJson(work.path(), kClock);

  EXPECT_EQ(test_support::ReadHostFile(work.path() / "ms0/seplugins/default_icon0.png"),
            "my own icon");
  ASSERT_EQ(report["pscm"].size(), 1u);
  EXPECT_EQ(test_support::ReadHostFile(report["pscm"][0]["file"].get<std::string>()),
            PscmFile(MenuSfo(), "my own icon", Shipped("xmb_pic1.png")));
}

TEST(PscmReport, BackgroundOffLeavesPic1Empty) {
  test_support::TempDir work;
  fs::create_directories(work.path() / "ms0/PSP");
  test_support::WriteHostFile(work.path() / "ms0/seplugins/Vistrel-png.ini",
                              "CreatePic1 = false\r\n");
  const nlohmann::json report = RunSimJson(work.path(), kClock);
  ASSERT_EQ(report["pscm"].size(), 1u);
  // Only the background is switched off; the icon must still arrive at its full size, as the next
  // check shows.
  EXPECT_EQ(report["pscm"][0]["pic1_bytes"], 0);
  EXPECT_EQ(report["pscm"][0]["icon0_bytes"], Shipped("default_icon0.png").size());
}

TEST(PscmReport, ExistingFileIsKeptAndNotReported) {
  test_support::TempDir work;
  // The planted text is no valid PBP either, so its mere presence is enough for the file to be
  // kept.
  test_support::WriteHostFile(work.path() / "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT", "made earlier");
  const nlohmann::json report = RunSimJson(work.path(), kClock);
  EXPECT_TRUE(report["pscm"].empty()) << report["pscm"].dump();
  EXPECT_EQ(test_support::ReadHostFile(work.path() / "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT"),
            "made earlier");
}

// A title with no launch path and no disc has nothing to reduce: the file the
// writer created is gone again, and so it is not reported.
TEST(PscmReport, TitleWithoutSourceLeavesNoFileAndNoEntry) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), With(kClock, {"--app", "game"}));
  ASSERT_EQ(report["shots"].size(), 1u);
  // The writer thread ran, so the empty report means that it found nothing to write and not that
  // it was skipped.
  EXPECT_EQ(report["pbp_threads"], 1);
  EXPECT_TRUE(report["pscm"].empty()) << report["pscm"].dump();
  EXPECT_FALSE(fs::exists(work.path() / "ms0/PSP/SCREENSHOT/Homebrew/PSCM.DAT"));
}

TEST(PscmReport, DiscTitleGetsTheReducedSfoAndPicturesOfItsDisc) {
  test_support::TempDir work;
  const fs::path game = work.Sub("disc") / "PSP_GAME";
  fs::create_directories(game);
  test_support::WriteHostFile(work.path() / "disc/UMD_DATA.BIN", "ULUS-12345|0001|G");
  // The disc's own SFO has a DISC_ID that the expected file lacks, and a parental level of 3,
  // which must be carried over instead of the 1 that the menu gets.
  test_support::WriteHostFile(
      game / "PARAM.SFO", metadata_test::BuildPsf({metadata_test::Text("DISC_ID", "ULUS12345", 16),
                                                   metadata_test::Integer("PARENTAL_LEVEL", 3),
                                                   metadata_test::Text("TITLE", "Racing")}));
  const std::string icon = metadata_test::Pattern(5000, 1);
  const std::string pic = metadata_test::Pattern(70000, 2);
  test_support::WriteHostFile(game / "ICON0.PNG", icon);
  test_support::WriteHostFile(game / "PIC1.PNG", pic);
  const nlohmann::json report =
      RunSimJson(work.path(), With(kClock, {"--app", "game", "--boot", "umd", "--disc", "disc"}));

  ASSERT_EQ(report["pscm"].size(), 1u);
  const std::string reduced = metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(3)}, {"TITLE", kText, 7, "Racing"}});
  EXPECT_EQ(test_support::ReadHostFile(report["pscm"][0]["file"].get<std::string>()),
            PscmFile(reduced, icon, pic));
}

// A loader's first shot has "PBPThread" copy the loader's large background
// picture into its title-hash folder; the next press, while that copy still
// runs, reads the identifier of the image the loader has mounted meanwhile
// and prepares the disc's folder. The second writer waits for the work block
// until the first has given it back, and both files come out whole.
TEST(PscmReport, WriterStillCopyingWhenTheNextPressIdentifiesTheLoadersDisc) {
  test_support::TempDir work;
  const std::string loaderIcon = metadata_test::Pattern(6000, 3);
  // The size keeps the first copy busy past the second press, 0.7 s of virtual time after the
  // first. A much smaller picture could let it finish early, and the overlap checked below would
  // be gone.
  const std::string loaderPic = metadata_test::Pattern(3000000, 4);
  metadata_test::PbpSections loader;
  loader.paramSfo = metadata_test::BuildPsf(
      {metadata_test::Integer("PARENTAL_LEVEL", 1), metadata_test::Text("TITLE", "Loader")});
  loader.icon0 = loaderIcon;
  loader.pic1 = loaderPic;
  // Split so that the E is not taken as a further hexadecimal digit of the \x7F escape.
  loader.dataPsp =
      "\x7F"
      "ELF";
  test_support::WriteHostFile(work.path() / "ms0/PSP/GAME/loader/EBOOT.PBP",
                              metadata_test::BuildPbp(loader));
  const fs::path game = work.Sub("disc") / "PSP_GAME";
  fs::create_directories(game);
  test_support::WriteHostFile(work.path() / "disc/UMD_DATA.BIN", "ULUS-10041|0001|G");
  test_support::WriteHostFile(game / "PARAM.SFO",
                              metadata_test::BuildPsf({metadata_test::Integer("PARENTAL_LEVEL", 5),
                                                       metadata_test::Text("TITLE", "Disc Game")}));
  const std::string discIcon = metadata_test::Pattern(4000, 5);
  const std::string discPic = metadata_test::Pattern(60000, 6);
  test_support::WriteHostFile(game / "ICON0.PNG", discIcon);
  test_support::WriteHostFile(game / "PIC1.PNG", discPic);

  // The order in virtual time matters: the loader's module starts at 0.5 s, the first press comes
  // at 1, the disc is mounted at 1.2 and the second press comes at 1.7. The disc is therefore
  // unknown to the first shot and known to the second.
  const nlohmann::json report = RunSimJson(
      work.path(), With(kClock, {"--app", "game", "--launch-file", "ms0:/PSP/GAME/loader/EBOOT.PBP",
                                 "--start-module", "ISO Loader Eboot@0.5", "--disc", "disc",
                                 "--disc-at", "1.2", "--press", "NOTE@1", "--press", "NOTE@1.7"}));
  ASSERT_EQ(report["shots"].size(), 2u);
  ASSERT_EQ(report["pscm"].size(), 2u) << report["pscm"].dump();
  const nlohmann::json& first = report["pscm"][0];
  const nlohmann::json& second = report["pscm"][1];
  // rfind with position 0 tests for a prefix. The rest of the folder name is a hash, which this
  // test does not pin down.
  EXPECT_EQ(first["path"].get<std::string>().rfind("ms0:/PSP/SCREENSHOT/PS", 0), 0u) << first;
  EXPECT_EQ(second["path"], "ms0:/PSP/SCREENSHOT/ULUS10041/PSCM.DAT");

  // The overlap: the second shot, and the identification before it, fell
  // while the first file was still being written.
  const uint64_t secondShot = report["shots"][1]["t_us"];
  EXPECT_GT(secondShot, first["open_us"].get<uint64_t>());
  EXPECT_LT(secondShot, first["close_us"].get<uint64_t>());
  // One writer at a time in the work block: the second opened its file only
  // after the first had closed its own.
  EXPECT_GE(second["open_us"].get<uint64_t>(), first["close_us"].get<uint64_t>());

  const std::string loaderReduced = metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 7, "Loader"}});
  const std::string discReduced = metadata_test::ReducedLayout(
      {{"PARENTAL_LEVEL", kInteger, 4, Word(5)}, {"TITLE", kText, 10, "Disc Game"}});
  EXPECT_EQ(test_support::ReadHostFile(first["file"].get<std::string>()),
            PscmFile(loaderReduced, loaderIcon, loaderPic));
  EXPECT_EQ(test_support::ReadHostFile(second["file"].get<std::string>()),
            PscmFile(discReduced, discIcon, discPic));
}

TEST(PscmTool, PrintsTheHeaderSectionsAndEntries) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), kClock);
  ASSERT_EQ(report["pscm"].size(), 1u);
  const CommandResult look = RunSim(work.path(), {"--pscm", "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT"});
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(look.err, "");
  // The SFO line shows offset 40 and size 236. MenuSfo lists two entries, but VERSION is in the
  // file as well, hence three. 0x0404 is the PSF format of an integer and 0x0204 that of a text;
  // "XMB" uses 4 of its 128 bytes.
  for (const char* expected :
       {"PBP version 0x00010000", "PARAM.SFO        40        236", "PNG 144 x 80", "PNG 480 x 272",
        "magic 00 50 53 46", "3 entries", "PARENTAL_LEVEL  0x0404", "1 (0x00000001)",
        "TITLE           0x0204  length 4 of 128", "\"XMB\"", "VERSION", "(0x00010000)"}) {
    EXPECT_NE(look.out.find(expected), std::string::npos) << expected << "\n" << look.out;
  }
}

TEST(PscmTool, ExtractWritesThePicturesAsTheFileHoldsThem) {
  test_support::TempDir work;
  RunSimJson(work.path(), kClock);
  // Neither out nor out/pictures exists yet, so the command has to create both levels.
  const CommandResult look = RunSim(
      work.path(), {"--pscm", "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT", "--extract", "out/pictures"});
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(test_support::ReadHostFile(work.path() / "out/pictures/ICON0.PNG"),
            Shipped("default_icon0.png"));
  EXPECT_EQ(test_support::ReadHostFile(work.path() / "out/pictures/PIC1.PNG"),
            Shipped("xmb_pic1.png"));
}

TEST(PscmTool, EmptyPictureWritesNoFile) {
  test_support::TempDir work;
  // "icon" is not a PNG, yet it must be extracted unchanged: a picture's contents do not decide
  // whether it is written.
  test_support::WriteHostFile(work.path() / "PSCM.DAT", PscmFile(MenuSfo(), "icon", ""));
  const CommandResult look = RunSim(work.path(), {"--pscm", "PSCM.DAT", "--extract", "out"});
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(test_support::ReadHostFile(work.path() / "out/ICON0.PNG"), "icon");
  EXPECT_FALSE(fs::exists(work.path() / "out/PIC1.PNG"));
  EXPECT_NE(look.out.find("PIC1 is empty"), std::string::npos) << look.out;
}

TEST(PscmTool, ExtractWhereNoFolderCanBeIsARunFailure) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "PSCM.DAT", PscmFile(MenuSfo(), "icon", "pic"));
  // A regular file has the name of the wanted folder. The input itself is good, so the status is
  // 1, where a bad PSCM.DAT gives 2.
  test_support::WriteHostFile(work.path() / "taken", "a file");
  const CommandResult look = RunSim(work.path(), {"--pscm", "PSCM.DAT", "--extract", "taken"});
  EXPECT_EQ(look.status, 1);
  // The first newline is also the last character, so there is exactly one line.
  EXPECT_EQ(look.err.find('\n'), look.err.size() - 1) << look.err;
  EXPECT_NE(look.err.find("--extract"), std::string::npos) << look.err;
}

// Keys and texts from the file reach the terminal escaped.
TEST(PscmTool, ControlCharactersAreShownEscaped) {
  test_support::TempDir work;
  // The escape character stands in a key as well as in a value, because the two are printed
  // separately and both come from the file. The backslash in the last title must come out doubled,
  // or it could be mistaken for the start of an escape.
  const std::string sfo =
      metadata_test::BuildPsf({metadata_test::Text("KEY\x1B[2J", "value\x1B]0;x\x07"),
                               metadata_test::Text("TITLE", "a\\b")});
  test_support::WriteHostFile(work.path() / "PSCM.DAT", PscmFile(sfo, "", ""));
  const CommandResult look = RunSim(work.path(), {"--pscm", "PSCM.DAT"});
  ASSERT_EQ(look.status, 0) << look.err;
  EXPECT_EQ(look.out.find('\x1B'), std::string::npos) << look.out;
  EXPECT_EQ(look.out.find('\x07'), std::string::npos) << look.out;
  // The doubled backslash in these literals is one printed backslash followed by the code in plain
  // characters.
  EXPECT_NE(look.out.find("KEY\\x1B[2J"), std::string::npos) << look.out;
  EXPECT_NE(look.out.find("\"value\\x1B]0;x\\x07\""), std::string::npos) << look.out;
  EXPECT_NE(look.out.find("\"a\\\\b\""), std::string::npos) << look.out;
}

// A title that is not UTF-8, as a cut one was, shows its bytes escaped; whole
// characters as they are, controls among them escaped.
TEST(PscmTool, BytesThatAreNotUtf8AreShownEscaped) {
  test_support::TempDir work;
  const std::string kana = metadata_test::Kana(2);
  // The first title ends in two bytes of a three-byte character. In the second, E9 is é in Latin-1
  // but an unfinished sequence in UTF-8. The third has U+009B, well-formed but a control
  // character, and then a real é, which must stay readable. Its literal is split because b is a
  // hexadecimal digit.
  const std::string sfo = metadata_test::BuildPsf({metadata_test::Text("TITLE", kana + "\xE3\x81"),
                                                   metadata_test::Text("TITLE_0", "Caf\xE9"),
                                                   metadata_test::Text("TITLE_1",
                                                                       "a\xC2\x9B"
                                                                       "b\xC3\xA9")});
  test_support::WriteHostFile(work.path() / "PSCM.DAT", PscmFile(sfo, "", ""));
  const CommandResult look = RunSim(work.path(), {"--pscm", "PSCM.DAT"});
  ASSERT_EQ(look.status, 0) << look.err;
  for (const std::string& expected : {"\"" + kana + "\\xE3\\x81\"", std::string("\"Caf\\xE9\""),
                                      std::string("\"a\\xC2\\x9Bb\xC3\xA9\"")})
    EXPECT_NE(look.out.find(expected), std::string::npos) << expected << "\n" << look.out;
}

// file is a function, so the bytes are built when the test runs and not while the case table is
// set up.
struct Damage {
  const char* name;
  std::function<std::string()> file;
  const char* says;  // part of the one line
};

// GoogleTest picks this up by argument type and so names the case in its messages.
void PrintTo(const Damage& d, std::ostream* out) {
  *out << d.name;
}

// The undamaged base for most cases, 290 bytes long: a 40-byte header, 236 of SFO, 4 of icon and
// 10 of background.
std::string Good() {
  return PscmFile(MenuSfo(), "icon", "background");
}

// Overwrites four bytes in place, so the length and every other field stay right and the case has
// a single fault. A position past the end makes replace throw.
std::string WithWord(std::string bytes, size_t at, uint32_t value) {
  return bytes.replace(at, 4, Word(value));
}

class DamagedPscm : public testing::TestWithParam<Damage> {};

TEST_P(DamagedPscm, GivesOneLineAndStatusTwo) {
  test_support::TempDir work;
  test_support::WriteHostFile(work.path() / "PSCM.DAT", GetParam().file());
  const CommandResult look = RunSim(work.path(), {"--pscm", "PSCM.DAT", "--extract", "out"});
  EXPECT_EQ(look.status, 2);
  // Nothing may be printed before the fault is found, so the file has to be checked in full before
  // any output.
  EXPECT_EQ(look.out, "");
  // Needed before the next check: for an empty text, find and size() - 1 both give the largest
  // size_t and would compare equal.
  ASSERT_FALSE(look.err.empty());
  EXPECT_EQ(look.err.find('\n'), look.err.size() - 1) << look.err;
  EXPECT_NE(look.err.find("--pscm"), std::string::npos) << look.err;
  EXPECT_NE(look.err.find(GetParam().says), std::string::npos) << look.err;
  // The output folder must not appear either, so checking comes before the first change on disk.
  EXPECT_FALSE(fs::exists(work.path() / "out"));
}

// Offsets from 8 to 36 are the header's section table, so 12 is ICON0. Offsets from 40 lie in the
// SFO: 40 + 8 is the start of its key table, 40 + 16 its entry count, and 40 + 36 its second
// entry, after a 20-byte header and one entry of 16; 4 bytes into that is the value's length.
INSTANTIATE_TEST_SUITE_P(
    Files, DamagedPscm,
    testing::Values(
        Damage{"Empty", [] { return std::string(); }, "fewer than a PBP header's 40"},
        Damage{"ShorterThanItsHeader", [] { return Good().substr(0, 39); }, "39 bytes"},
        Damage{"NoPbpMagic", [] { return "PK" + Good().substr(2); }, "no PBP container"},
        Damage{"SectionsBackwards", [] { return WithWord(Good(), 12, 30); }, "ICON0 offset 30"},
        Damage{"SectionPastTheEnd",
               [] {
                 // The last offset may equal the file size, 290, which means an empty section, so
                 // 291 is the smallest value that is out of range.
                 std::string bytes = Good();
                 return WithWord(bytes, 36, static_cast<uint32_t>(bytes.size()) + 1);
               },
               "past the end of the file"},
        Damage{"PsfShorterThanItsHeader", [] { return PscmFile(MenuSfo().substr(0, 12), "", ""); },
               "fewer than a PSF"},
        Damage{"MoreEntriesThanTheSectionHolds", [] { return WithWord(Good(), 40 + 16, 100); },
               "claims 100 entries"},
        Damage{"KeyPastTheSection", [] { return WithWord(Good(), 40 + 8, 5000); }, "key"},
        Damage{"ValuePastTheSection", [] { return WithWord(Good(), 40 + 36 + 4, 200); },
               "runs past the end of the PARAM.SFO section"}),
    [](const testing::TestParamInfo<Damage>& tested) { return std::string(tested.param.name); });

}  // namespace
}  // namespace desktop_test
