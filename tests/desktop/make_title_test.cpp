// scripts/make-title.py: what it writes is laid out as the tests' builders
// lay a title out, the plugin reads every form of it, and a bad value writes
// nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "pbp_builder.h"
#include "sim_command.h"
#include "temp_dir.h"
#include "title_files.h"

namespace desktop_test {
namespace {

using test_support::ReadHostFile;

// Each test runs the script through a shell inside its own temporary folder and judges it by exit
// status, error text and the files it leaves. Good output is compared byte for byte with what the
// shared PSF and PBP builders produce, then launched in the desktop command to see what the plugin
// makes of it. The failure tests list or read the folder before the run and expect the same
// afterwards. The fixture carries the folder, and its helpers take names relative to it.
const std::filesystem::path kSource = VISTREL_SOURCE_DIR;
const std::string kIcon = (kSource / "pictures/default_icon0.png").string();
const std::string kBackground = (kSource / "pictures/default_pic1.png").string();
// The command lines spell this title out as 'Sky Racer' in shell quotes, so a change here has to
// be made there too.
constexpr const char* kTitle = "Sky Racer";

class MakeTitle : public testing::Test {
 protected:
  // Only the script's path is quoted. The arguments go to the shell as written, so a test can use
  // quotes or even a $(printf ...) in them, and has to quote a value with spaces itself.
  CommandResult Run(const std::string& args) const {
    return RunShell(
        work.path(),
        "python3 " + ShellQuoted((kSource / "scripts/make-title.py").string()) + " " + args);
  }
  std::string Read(const std::string& name) const { return ReadHostFile(work.path() / name); }
  // Every file below the work folder, by its path there.
  std::vector<std::string> Files() const {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(work.path()))
      if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(work.path()));
    // The directory iterator promises no order; sorting lets two listings be compared as plain
    // vectors.
    std::sort(files.begin(), files.end());
    return files;
  }
  test_support::TempDir work;
};

// The expected SFO fields of a title with a disc identifier: the SDK's default list with its
// second and third entries replaced. Position matters because the built files are compared byte
// for byte, and at() throws if the default list ever gets shorter.
std::vector<test_support::PsfField> TitleFields(const std::string& discId,
                                                const std::string& category) {
  std::vector<test_support::PsfField> fields = test_support::SdkParamSfoFields(kTitle);
  fields.at(1) = test_support::PsfText("CATEGORY", category, 4);
  fields.at(2) = test_support::PsfText("DISC_ID", discId, 16);
  return fields;
}

TEST_F(MakeTitle, WritesWhatTheBuildersLayOut) {
  // With no disc identifier and no pictures, both outputs must equal the builders' defaults.
  ASSERT_EQ(Run("--title 'Sky Racer' --pbp own/EBOOT.PBP --sfo own/PARAM.SFO").status, 0);
  EXPECT_EQ(Read("own/PARAM.SFO"), test_support::SdkParamSfo(kTitle));
  EXPECT_EQ(Read("own/EBOOT.PBP"), test_support::SdkPbp(kTitle));

  const CommandResult made = Run("--title 'Sky Racer' --disc-id ULUS-10041 --icon0 " + kIcon +
                                 " --pic1 " + kBackground + " --pbp umd/EBOOT.PBP --disc disc");
  ASSERT_EQ(made.status, 0) << made.err;
  test_support::PbpSections sections;
  // The identifier loses its hyphen in the SFO, ULUS-10041 becoming ULUS10041. The PBP carries
  // category MG, while the disc's SFO below differs from it only in carrying UG.
  sections.paramSfo = test_support::BuildPsf(TitleFields("ULUS10041", "MG"));
  sections.icon0 = ReadHostFile(kIcon);
  sections.pic1 = ReadHostFile(kBackground);
  // Section 6 of a PBP is DATA.PSP, so the program expected inside is the one the default PBP
  // holds.
  sections.dataPsp = PbpSection(test_support::SdkPbp(kTitle), 6);
  EXPECT_EQ(Read("umd/EBOOT.PBP"), test_support::BuildPbp(sections));
  EXPECT_EQ(Read("disc/PSP_GAME/PARAM.SFO"),
            test_support::BuildPsf(TitleFields("ULUS10041", "UG")));
  EXPECT_EQ(Read("disc/PSP_GAME/ICON0.PNG"), sections.icon0);
  EXPECT_EQ(Read("disc/PSP_GAME/PIC1.PNG"), sections.pic1);
  // Here the hyphen stays: ten characters of identifier and the bar make the 11 compared. What
  // follows them is not checked.
  EXPECT_EQ(Read("disc/UMD_DATA.BIN").substr(0, 11), "ULUS-10041|");
}

// The title's own PBP names its folder by the title's hash; the disc folder
// and both images by the disc identifier; each PSCM.DAT carries the title and
// its pictures.
TEST_F(MakeTitle, ThePluginReadsEveryForm) {
  const CommandResult made =
      Run("--title 'Sky Racer' --disc-id ULUS-10041 --icon0 " + kIcon + " --pic1 " + kBackground +
          " --pbp ms0/PSP/GAME/SKY/EBOOT.PBP --disc disc --iso game.iso --cso game.cso");
  ASSERT_EQ(made.status, 0) << made.err;
  // Each entry pairs launch options with the folder name expected. The three disc launches share
  // one folder name, so each gets a memory stick folder of its own and cannot meet what another
  // left; the first uses ms0, where the PBP was written.
  const std::vector<std::pair<std::vector<std::string>, std::string>> launches = {
      {{"--launch-file", "ms0:/PSP/GAME/SKY/EBOOT.PBP", "--start-module", "Sky@0.5"},
       TitleHashFolder(kTitle)},
      {{"--boot", "umd", "--disc", "disc", "--ms", "ms-folder"}, "ULUS10041"},
      {{"--boot", "umd", "--disc", "game.iso", "--ms", "ms-iso"}, "ULUS10041"},
      {{"--boot", "umd", "--disc", "game.cso", "--ms", "ms-cso"}, "ULUS10041"}};
  for (const auto& [args, folder] : launches) {
    std::vector<std::string> all = {"--app", "game"};
    all.insert(all.end(), args.begin(), args.end());
    const nlohmann::json report = RunSimJson(work.path(), all);
    ASSERT_EQ(report["shots"].size(), 1u) << args.at(1);
    EXPECT_EQ(report["shots"][0]["folder"], "ms0:/PSP/SCREENSHOT/" + folder);
    ASSERT_EQ(report["pscm"].size(), 1u) << args.at(1);
    const std::string pscm = ReadHostFile(report["pscm"][0]["file"].get<std::string>());
    // PSCM.DAT is read with the PBP section numbers: 0 is PARAM.SFO, 1 is ICON0.PNG and 4 is
    // PIC1.PNG.
    EXPECT_EQ(ReadPsfText(PbpSection(pscm, 0), "TITLE"), kTitle) << args.at(1);
    EXPECT_EQ(PbpSection(pscm, 1), ReadHostFile(kIcon)) << args.at(1);
    EXPECT_EQ(PbpSection(pscm, 4), ReadHostFile(kBackground)) << args.at(1);
  }
}

TEST_F(MakeTitle, BadValuesWriteNothing) {
  test_support::WriteHostFile(work.path() / "text.png", "not a picture");
  // A real icon followed by 1048576 zero bytes: it starts as a proper PNG and is over the limit by
  // the icon's own size, so only the size can be the reason for refusal.
  test_support::WriteHostFile(work.path() / "huge.png",
                              ReadHostFile(kIcon) + std::string(1 << 20, '\0'));
  // Opening a FIFO for reading waits for a writer, and none ever comes here, so the script has to
  // look at the file's type first.
  ASSERT_EQ(mkfifo((work.path() / "fifo.png").c_str(), 0644), 0);
  // Taken once the input files exist, so that only the script's own output could change the list.
  const std::vector<std::string> before = Files();
  // Arguments, and a part of the message they must bring. Several sit just past a limit: 128 bytes
  // of title where 127 fit, or four digits in ULUS-1004 where five are needed. In the printf case
  // the shell turns \377 into the byte 0xFF, which follows the three letters of Sky and so is
  // reported at 3.
  const std::pair<std::string, std::string> cases[] = {
      {"--pbp t.pbp", "required: --title"},
      {"--title '' --pbp t.pbp", "--title: the title is empty"},
      {"--title " + std::string(128, 'x') + " --pbp t.pbp", "--title: 128 bytes, at most 127"},
      {"--title A", "nothing to write"},
      {"--title A --disc d --iso t.iso", "need a --disc-id"},
      {"--title A --disc-id ULUS-1004 --pbp t.pbp", "--disc-id: 'ULUS-1004' is not"},
      {"--title A --disc-id ulus-10041 --pbp t.pbp", "--disc-id: 'ulus-10041' is not"},
      {"--title A --icon0 missing.png --pbp t.pbp", "--icon0: missing.png"},
      {"--title A --icon0 " + kBackground + " --pbp t.pbp",
       "is 480 x 272; the handheld shows 144 x 80"},
      {"--title A --pic1 text.png --pbp t.pbp", "--pic1: text.png is not a PNG file"},
      {"--title A --disc-id ULUS-10041 --iso t.img", "--iso: t.img must end in .iso"},
      {"--title A --pbp .", "--pbp: . is a folder"},
      {"--title A --disc-id ULUS-10041 --disc text.png", "--disc: text.png is not a folder"},
      {"--title \"$(printf 'Sky\\377')\" --pbp t.pbp",
       "--title: not UTF-8 text (the byte 0xFF at 3)"},
      {"--title A --icon0 /dev/zero --pbp t.pbp", "--icon0: /dev/zero is not a regular file"},
      {"--title A --pic1 fifo.png --pbp t.pbp", "--pic1: fifo.png is not a regular file"},
      {"--title A --icon0 huge.png --pbp t.pbp", "--icon0: huge.png holds more than 1048576 bytes"},
  };
  for (const auto& [args, message] : cases) {
    const CommandResult result = Run(args);
    // Status 2 stands for a refused value; a write that fails gives 1, as a later test expects.
    EXPECT_EQ(result.status, 2) << args;
    EXPECT_EQ(result.err.rfind("make-title.py: ", 0), 0u) << result.err;
    EXPECT_NE(result.err.find(message), std::string::npos) << args << ": " << result.err;
    // Exactly one line break means one line of message, with no usage text or Python traceback
    // around it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Files(), before) << args;
  }
}

// A disc folder made again holds the new title alone, and nothing of the
// temporary names is left.
TEST_F(MakeTitle, ADiscMadeAgainHoldsTheNewTitleAlone) {
  // The old title has both pictures and the new one has none, so ICON0.PNG and PIC1.PNG must
  // disappear rather than stay beside the new SFO.
  ASSERT_EQ(Run("--title Old --disc-id ULUS-10041 --icon0 " + kIcon + " --pic1 " + kBackground +
                " --disc disc")
                .status,
            0);
  ASSERT_EQ(Run("--title New --disc-id ULES-00001 --disc disc --cso disc.cso").status, 0);
  // In the order Files() sorts by: disc.cso comes first because '.' is below '/' in ASCII.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"disc.cso", "disc/PSP_GAME/PARAM.SFO", "disc/UMD_DATA.BIN"}));
  EXPECT_EQ(ReadPsfText(Read("disc/PSP_GAME/PARAM.SFO"), "TITLE"), "New");
  EXPECT_EQ(Read("disc/UMD_DATA.BIN").substr(0, 11), "ULES-00001|");
}

// Every file and folder below the work folder with its bytes.
std::map<std::string, std::string> Tree(const std::filesystem::path& dir) {
  // Unlike Files(), this keeps folders as entries, so an empty folder left behind shows up, and it
  // holds contents, so a file rewritten under the same name does too.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    tree[entry.path().lexically_relative(dir)] =
        entry.is_regular_file() ? ReadHostFile(entry.path()) : "folder";
  return tree;
}

// A file-size limit fails the writes part way: the command says which file
// in one line, and the disc folder made before (with a file of its own) and
// the older PBP are as they were, with no temporary name left.
TEST_F(MakeTitle, AWriteThatFailsLeavesEveryOutputAsItWas) {
  ASSERT_EQ(Run("--title Old --disc-id ULUS-10041 --icon0 " + kIcon + " --disc disc").status, 0);
  test_support::WriteHostFile(work.path() / "disc/PSP_GAME/SYSDIR/EBOOT.BIN", "the game");
  test_support::WriteHostFile(work.path() / "old.pbp", "an older PBP");
  // One picture of the tree serves both cases, since the first must leave it untouched for the
  // second.
  const std::map<std::string, std::string> before = Tree(work.path());
  const std::pair<std::string, std::string> cases[] = {
      {"--disc disc", "disc/PSP_GAME/PIC1.PNG: File too large"},
      {"--pbp old.pbp", "old.pbp: File too large"},
  };
  for (const auto& [outputs, message] : cases) {
    // 20 KiB: the SFO and the icon fit, the 29 KB background does not.
    const CommandResult result =
        RunShell(work.path(), "ulimit -f 20; python3 " +
                                  ShellQuoted((kSource / "scripts/make-title.py").string()) +
                                  " --title New --disc-id ULES-00001 --icon0 " + kIcon +
                                  " --pic1 " + kBackground + " " + outputs);
    EXPECT_EQ(result.status, 1) << outputs;
    // The whole error text is compared, so it must name the output the user asked for and not a
    // temporary name.
    EXPECT_EQ(result.err, "make-title.py: " + message + "\n");
    EXPECT_EQ(Tree(work.path()), before) << outputs;
  }
}

// A disc folder made again keeps the files this title does not write.
TEST_F(MakeTitle, ADiscMadeAgainKeepsTheFilesOfItsOwn) {
  ASSERT_EQ(Run("--title Old --disc-id ULUS-10041 --disc disc").status, 0);
  // The script writes no file of this name, so it stands for what a user added to the disc folder.
  test_support::WriteHostFile(work.path() / "disc/PSP_GAME/SYSDIR/EBOOT.BIN", "the game");
  ASSERT_EQ(Run("--title New --disc-id ULUS-10041 --disc disc").status, 0);
  EXPECT_EQ(Read("disc/PSP_GAME/SYSDIR/EBOOT.BIN"), "the game");
  EXPECT_EQ(ReadPsfText(Read("disc/PSP_GAME/PARAM.SFO"), "TITLE"), "New");
  // The SFO and UMD_DATA.BIN are replaced and the added file stays, where the pictures of an older
  // title would have been removed.
  EXPECT_EQ(Files(),
            (std::vector<std::string>{"disc/PSP_GAME/PARAM.SFO", "disc/PSP_GAME/SYSDIR/EBOOT.BIN",
                                      "disc/UMD_DATA.BIN"}));
}

}  // namespace
}  // namespace desktop_test
