// The PSCM.DAT writer, called directly on the simulated handheld: the three
// sources and their fallbacks, byte for byte; the limits; a file that cannot
// be completed leaves none; an existing one is never touched; the work block
// is shared in turn and every file is closed.
#include "metadata/pscm_dat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "base/scratch_buffer.h"
#include "handheld.h"
#include "metadata/reduced_sfo.h"
#include "platform/system.h"
#include "platform/thread.h"
#include "psf_builder.h"
#include "settings/plugin_settings.h"
#include "storage/shot_folder.h"
#include "temp_dir.h"

namespace metadata_test {
namespace {

using capture_test::kMs;
using capture_test::kSecond;

constexpr const char* kXmbFolder = "ms0:/PSP/SCREENSHOT/XMB";
constexpr const char* kTitleFolder = "ms0:/PSP/SCREENSHOT/ULUS12345";
constexpr const char* kLaunchPath = "ms0:/PSP/GAME/TITLE/EBOOT.PBP";
constexpr const char* kBesideModule = "ms0:/seplugins/";

// The file as the layout gives it: header, SFO, ICON0, PIC1.
std::string PscmFile(const std::string& sfo, const std::string& icon, const std::string& pic) {
  // The header takes 40 bytes: magic, version and eight offsets of four bytes each. With a
  // 236-byte SFO and a 1500-byte icon, icon0 is 276 and end is 1776.
  const uint32_t icon0 = 40 + static_cast<uint32_t>(sfo.size());
  const uint32_t end = icon0 + static_cast<uint32_t>(icon.size());
  // An empty section starts where the next one does, so ICON1 and PIC0 share PIC1's start, while
  // SND0, DATA.PSP and DATA.PSAR stand at the end of the file.
  const uint32_t offsets[8] = {40,
                               icon0,
                               end,
                               end,
                               end,
                               end + static_cast<uint32_t>(pic.size()),
                               end + static_cast<uint32_t>(pic.size()),
                               end + static_cast<uint32_t>(pic.size())};
  return PbpWithOffsets(offsets, sfo + icon + pic);
}

std::string MenuSfo() {
  // The length is passed because the SFO holds zero bytes, at which a string built from the
  // pointer alone would stop.
  return std::string(reinterpret_cast<const char*>(SystemMenuSfo), kReducedSfoSize);
}

// A title's PARAM.SFO and the reduced SFO it gives.
const std::string kTitleSfo = BuildPsf({Text("CATEGORY", "EG", 4), Integer("PARENTAL_LEVEL", 5),
                                        Text("TITLE", "Puzzle"), Text("TITLE_1", "Casse-tete")});
// CATEGORY and TITLE_1 are dropped. The length 7 counts the six letters of Puzzle and the
// terminator.
const std::string kTitleReduced =
    ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(5)}, {"TITLE", kText, 7, "Puzzle"}});

// Pictures, none like another.
const std::string kPbpIcon = Pattern(3000, 1);
const std::string kPbpPic = Pattern(20000, 2);
const std::string kDefaultIcon = Pattern(1500, 3);
const std::string kDefaultPic = Pattern(9000, 4);
const std::string kMenuPic = Pattern(7000, 5);
const std::string kDiscIcon = Pattern(2500, 6);
const std::string kDiscPic = Pattern(11000, 7);

// The sections that a PSCM.DAT leaves empty are filled here too, each with its own pattern, so
// that copying the wrong one changes the result.
PbpSections TitleSections() {
  PbpSections s;
  s.paramSfo = kTitleSfo;
  s.icon0 = kPbpIcon;
  s.icon1 = Pattern(100, 8);
  s.pic0 = Pattern(200, 9);
  s.pic1 = kPbpPic;
  s.snd0 = Pattern(300, 10);
  s.dataPsp = Pattern(5000, 11);
  return s;
}

// A test arranges files and the scenario first, then Run plays one machine and stores what it left
// behind for the two Expect methods. The members are public because the lambdas of RefusedCase
// work on the fixture from outside the class.
class PscmDatTest : public ::testing::Test {
 public:
  // Some tests call this again halfway, before another machine. It resets the plugin's globals but
  // leaves the files on the simulated stick, which the second run for the same folder relies on.
  void SetUp() override {
    capture_test::UseDefaultSettings();
    // Every machine has its own partitions: a block of an earlier one is gone.
    ScratchBuffer = nullptr;
    // Ends a turn still taken on the block, so that the first taker in the new machine does not
    // wait for a holder that is gone.
    ScratchGive(0);
  }

  void Put(const std::string& devicePath, const std::string& bytes) {
    std::filesystem::path host = handheld.Host(devicePath);
    std::filesystem::create_directories(host.parent_path());
    test_support::WriteHostFile(host, bytes);
  }
  void PutBesideModule(const std::string& name, const std::string& bytes) {
    Put(kBesideModule + name, bytes);
  }
  // The three differ in length and bytes, so the expected file also shows which of them was taken.
  void PutAllFallbacks() {
    PutBesideModule("default_icon0.png", kDefaultIcon);
    PutBesideModule("default_pic1.png", kDefaultPic);
    PutBesideModule("xmb_pic1.png", kMenuPic);
  }
  void PutOnDisc(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories(disc.path() / "PSP_GAME");
    test_support::WriteHostFile(disc.path() / "PSP_GAME" / name, bytes);
    // The drive gets its root only here, so a test that puts nothing on the disc runs without the
    // fixture's disc.
    handheld.scenario.disc0.root = disc.path();
  }

  // Boots a machine whose one thread runs the writer for folder.
  void Run(int32_t applicationType, const char* folder, const char* launchPath,
           bool createPic1 = true) {
    // The folder exists before the writer starts, so a PSCM.DAT that is absent afterwards was
    // refused by the writer and not lost to a missing directory.
    std::filesystem::create_directories(handheld.Host(folder));
    handheld.scenario.applicationType = applicationType;
    // A test may call Run twice; without this the earlier writer thread would run again in the
    // second machine.
    handheld.scenario.threads.clear();
    // The lambda copies the pointers and not the texts, so folder and launchPath must stay valid
    // until the run is over.
    capture_test::AddDirectThread(handheld.scenario, [=] {
      Settings.CreatePic1 = createPic1;
      WritePscmDat(folder, launchPath, handheld.scenario.modulePath.c_str());
    });
    sim::Machine machine(handheld.scenario);
    // Taken before the thread runs, so that the difference afterwards is the memory the writer
    // left allocated.
    const std::vector<uint64_t> before = capture_test::PartitionBytes(machine);
    machine.RunUntil(10 * kSecond);
    blockBytes = 0;
    const std::vector<uint64_t> after = capture_test::PartitionBytes(machine);
    for (size_t i = 0; i < after.size(); ++i) blockBytes += after[i] - before[i];
    // Read before Shutdown, so that these values show what the writer itself left.
    scratchHeld = ScratchHeld();
    scratchKept = ScratchBuffer != nullptr;
    allClosed = machine.Shutdown();
  }

  std::optional<std::string> Pscm(const char* folder) const {
    std::filesystem::path host = handheld.Host(std::string(folder) + "/PSCM.DAT");
    // A missing file and an empty one are told apart: an empty file gives a string of length 0,
    // which still counts as a value where a test expects none.
    if (!std::filesystem::exists(host)) return std::nullopt;
    return test_support::ReadHostFile(host);
  }

  // After a complete run the block is freed and forgotten; every file closed.
  void ExpectCompleteRun() const {
    EXPECT_FALSE(scratchHeld);
    EXPECT_FALSE(scratchKept);
    // The null pointer alone would not prove that the memory was freed; the partition totals do.
    EXPECT_EQ(blockBytes, 0u);
    EXPECT_TRUE(allClosed);
  }
  // After an early stop the block stays for the next user, given back.
  void ExpectEarlyStop() const {
    EXPECT_FALSE(scratchHeld);
    // The block is meant to stay allocated here, so blockBytes is not checked.
    EXPECT_TRUE(scratchKept);
    EXPECT_TRUE(allClosed);
  }

  capture_test::Handheld handheld;
  test_support::TempDir disc;
  uint64_t blockBytes = 0;
  // The three flags start at values that fail both Expect methods, so a check made without a Run
  // cannot pass.
  bool scratchHeld = true;
  bool scratchKept = false;
  bool allClosed = false;
};

struct MenuCase {
  const char* name;
  bool createPic1;
  bool iconThere;
  bool picThere;
};

// GoogleTest picks this overload to print a parameter, so a failure shows the name of the case
// instead of raw bytes.
void PrintTo(const MenuCase& c, std::ostream* out) {
  *out << c.name;
}

class SystemMenuTest : public PscmDatTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(SystemMenuTest, FixedSfoAndPicturesBesideTheModule) {
  const MenuCase& c = GetParam();
  if (c.iconThere) PutBesideModule("default_icon0.png", kDefaultIcon);
  if (c.picThere) PutBesideModule("xmb_pic1.png", kMenuPic);
  PutBesideModule("default_pic1.png", kDefaultPic);  // a title's fallback, not the menu's
  Run(kAppSystemMenu, kXmbFolder, nullptr, c.createPic1);

  const std::string icon = c.iconThere ? kDefaultIcon : "";
  // The setting governs the background alone; the icon is expected whenever its file is there. A
  // missing picture leaves an empty section and the file is still completed.
  const std::string pic = c.createPic1 && c.picThere ? kMenuPic : "";
  EXPECT_EQ(Pscm(kXmbFolder), PscmFile(MenuSfo(), icon, pic));
  ExpectCompleteRun();
}

INSTANTIATE_TEST_SUITE_P(Cases, SystemMenuTest,
                         ::testing::Values(MenuCase{"IconAndBackground", true, true, true},
                                           MenuCase{"BackgroundOff", false, true, true},
                                           MenuCase{"NoIconFile", true, false, true},
                                           MenuCase{"NoBackgroundFile", true, true, false},
                                           MenuCase{"NoPictureFiles", true, false, false}),
                         [](const ::testing::TestParamInfo<MenuCase>& param) {
                           return param.param.name;
                         });

TEST_F(PscmDatTest, SystemMenuWithoutBackgroundEndsAtTheIcon) {
  PutAllFallbacks();
  Run(kAppSystemMenu, kXmbFolder, nullptr, false);
  std::optional<std::string> file = Pscm(kXmbFolder);
  ASSERT_TRUE(file);
  // 276 is the 40-byte header plus the 236-byte reduced SFO, so with the 1500-byte icon the file
  // ends at 1776.
  const uint32_t iconEnd = 276 + static_cast<uint32_t>(kDefaultIcon.size());
  EXPECT_EQ(file->size(), iconEnd);
  EXPECT_EQ(WordAt(*file, 12), 276u);
  // Word 3, at byte 12, is the offset of ICON0. Words 4 to 9 are the offsets of ICON1 up to
  // DATA.PSAR, and all six must name the end of the file since nothing follows the icon.
  for (size_t field = 4; field < 10; ++field) EXPECT_EQ(WordAt(*file, field * 4), iconEnd) << field;
}

struct TitleCase {
  const char* name;
  std::function<PbpSections()> sections;
  bool createPic1;
  bool fallbacks;
  std::string icon;
  std::string pic;
};

void PrintTo(const TitleCase& c, std::ostream* out) {
  *out << c.name;
}

class LaunchPathTest : public PscmDatTest, public ::testing::WithParamInterface<TitleCase> {};

// The expected SFO is the same in each case; the cases differ only in where the two pictures come
// from.
TEST_P(LaunchPathTest, ReducedSfoAndTheTitlesOwnPictures) {
  const TitleCase& c = GetParam();
  if (c.fallbacks) PutAllFallbacks();
  Put(kLaunchPath, BuildPbp(c.sections()));
  Run(kAppGame, kTitleFolder, kLaunchPath, c.createPic1);

  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, c.icon, c.pic));
  ExpectCompleteRun();
}

// The argument is a pointer to a member, so one helper can empty whichever section a case names.
PbpSections Without(std::string PbpSections::*section) {
  PbpSections s = TitleSections();
  s.*section = "";
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchPathTest,
    ::testing::Values(TitleCase{"OwnPictures", TitleSections, true, true, kPbpIcon, kPbpPic},
                      TitleCase{"BackgroundOff", TitleSections, false, true, kPbpIcon, ""},
                      TitleCase{"EmptyIconTakesTheDefault",
                                [] { return Without(&PbpSections::icon0); }, true, true,
                                kDefaultIcon, kPbpPic},
                      TitleCase{"EmptyBackgroundTakesTheDefault",
                                [] { return Without(&PbpSections::pic1); }, true, true, kPbpIcon,
                                kDefaultPic},
                      TitleCase{"EmptySectionsNoDefaults",
                                [] {
                                  // With both sections empty and no default beside the module, the
                                  // file is still complete, just without pictures.
                                  PbpSections s = Without(&PbpSections::icon0);
                                  s.pic1 = "";
                                  return s;
                                },
                                true, false, "", ""}),
    [](const ::testing::TestParamInfo<TitleCase>& param) { return param.param.name; });

// A section offset the 32-bit seek cannot reach gives an empty section, not
// the bytes wherever the handle stood; even an offset that equals the failed
// seek's error code (the simulation's for a bad argument).
class SeekRangeTest : public PscmDatTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(SeekRangeTest, SectionOutOfSeekRangeIsEmpty) {
  std::string pbp = BuildPbp(TitleSections());
  // The offsets start at byte 8 and PIC1's is the fifth, so it lies at 8 + 4 * 4 = 24. SND0's, at
  // 28, is where PIC1 ends. Raising it as well keeps the section's length above zero: 0xFFFFFFFF -
  // 0x80000000 = 0x7FFFFFFF.
  pbp.replace(24, 4, Word(GetParam()));
  pbp.replace(28, 4, Word(0xFFFFFFFFu));
  Put(kLaunchPath, pbp);
  PutAllFallbacks();
  Run(kAppGame, kTitleFolder, kLaunchPath);

  // The defaults are in place, yet PIC1 stays empty: its offsets claim a length, and only a
  // section of length zero takes the default.
  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kPbpIcon, ""));
  ExpectCompleteRun();
}

INSTANTIATE_TEST_SUITE_P(Offsets, SeekRangeTest, ::testing::Values(0x80000000u, 0x80010016u));

TEST_F(PscmDatTest, DiscGivesItsOwnSfoAndPictures) {
  PutAllFallbacks();
  PutOnDisc("PARAM.SFO", kTitleSfo);
  PutOnDisc("ICON0.PNG", kDiscIcon);
  PutOnDisc("PIC1.PNG", kDiscPic);
  // A null launch path sends the writer to the disc; the next test shows that an empty one does
  // the same.
  Run(kAppGame, kTitleFolder, nullptr);

  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kDiscIcon, kDiscPic));
  ExpectCompleteRun();
}

TEST_F(PscmDatTest, DiscWithoutPicturesGivesEmptySections) {
  PutAllFallbacks();
  PutOnDisc("PARAM.SFO", kTitleSfo);
  Run(kAppPops, kTitleFolder, "");

  // Unlike an empty section in a PBP, a picture missing on the disc is not replaced, although all
  // the fallbacks are there.
  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, "", ""));
  ExpectCompleteRun();
}

// A PSF of the largest size the work block takes, with its title last.
std::string PsfOfSize(uint32_t size) {
  // PAD is kept at zero bytes first to measure the rest: 68 bytes of header and index, 28 of keys
  // and 12 of data make 108. For a size of 3860 the pad then takes 3752. A size below 108 would
  // wrap around.
  const std::vector<PsfItem> items = {
      Integer("PARENTAL_LEVEL", 1), {"PAD", kText, 1, 0, ""}, Text("TITLE", "Edge", 8)};
  const uint32_t fixed = static_cast<uint32_t>(BuildPsf(items).size());
  std::vector<PsfItem> sized = items;
  sized[1].maxLength = size - fixed;
  return BuildPsf(sized);
}

// PAD is not among the kept keys. The length 5 is the four letters of Edge and the terminator, and
// the value survives only if the source was read to its last slot.
const std::string kEdgeReduced =
    ReducedLayout({{"PARENTAL_LEVEL", kInteger, 4, Word(1)}, {"TITLE", kText, 5, "Edge"}});

TEST_F(PscmDatTest, LargestSourcePsfIsAccepted) {
  PbpSections s = TitleSections();
  s.paramSfo = PsfOfSize(kReducedSfoMaxSource);
  // The literal pins the limit, which is 4096 less the 236 bytes of a reduced SFO. The refused
  // cases use 3861 and would no longer be one byte over if the constant moved.
  ASSERT_EQ(s.paramSfo.size(), 3860u);
  Put(kLaunchPath, BuildPbp(s));
  Run(kAppGame, kTitleFolder, kLaunchPath);

  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kEdgeReduced, kPbpIcon, kPbpPic));
  ExpectCompleteRun();
}

TEST_F(PscmDatTest, LargestDiscPsfIsAccepted) {
  PutOnDisc("PARAM.SFO", PsfOfSize(kReducedSfoMaxSource));
  Run(kAppGame, kTitleFolder, nullptr);

  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kEdgeReduced, "", ""));
  ExpectCompleteRun();
}

// Sources the writer cannot complete a file from: it leaves no PSCM.DAT, so
// that a later writer may make one, and keeps the work block for its next user.
struct RefusedCase {
  const char* name;
  // Runs after the fallbacks are in place and before the machine starts, so it may change files as
  // well as the scenario.
  std::function<void(PscmDatTest&)> arrange;
  const char* launchPath;
};

void PrintTo(const RefusedCase& c, std::ostream* out) {
  *out << c.name;
}

class RefusedSourceTest : public PscmDatTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedSourceTest, LeavesNoFile) {
  PutAllFallbacks();
  GetParam().arrange(*this);
  Run(kAppGame, kTitleFolder, GetParam().launchPath);

  EXPECT_FALSE(Pscm(kTitleFolder));
  // Looking for PSCM.DAT alone would miss a leftover under another name, so the whole folder must
  // be empty.
  EXPECT_TRUE(capture_test::FilesIn(handheld.Host(kTitleFolder)).empty());
  ExpectEarlyStop();
}

std::string PbpWithPsfOfSize(uint32_t size) {
  PbpSections s = TitleSections();
  s.paramSfo = PsfOfSize(size);
  return BuildPbp(s);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSourceTest,
    ::testing::Values(
        RefusedCase{"PbpPsfOneByteTooLarge",
                    [](PscmDatTest& test) { test.Put(kLaunchPath, PbpWithPsfOfSize(3861)); },
                    kLaunchPath},
        RefusedCase{"PbpIconBelowItsPsf",
                    [](PscmDatTest& test) {
                      std::string pbp = BuildPbp(TitleSections());
                      // Byte 12 holds ICON0's offset, which is also the end of the PSF. The PSF
                      // starts at 40, so 39 would give it a length of -1.
                      pbp.replace(12, 4, Word(39));
                      test.Put(kLaunchPath, pbp);
                    },
                    kLaunchPath},
        RefusedCase{"PbpShorterThanItsHeader",
                    [](PscmDatTest& test) {
                      // One byte less than the 40 of a full header.
                      test.Put(kLaunchPath, BuildPbp(TitleSections()).substr(0, 39));
                    },
                    kLaunchPath},
        RefusedCase{"NoFileAtTheLaunchPath", [](PscmDatTest&) {}, kLaunchPath},
        RefusedCase{"NoLaunchPathNoDisc", [](PscmDatTest&) {}, nullptr},
        RefusedCase{"DiscWithoutParamSfo",
                    [](PscmDatTest& test) { test.PutOnDisc("ICON0.PNG", kDiscIcon); }, nullptr},
        RefusedCase{"DiscPsfOneByteTooLarge",
                    [](PscmDatTest& test) { test.PutOnDisc("PARAM.SFO", PsfOfSize(3861)); },
                    nullptr},
        // A section that runs past the end of its file cannot be copied whole.
        RefusedCase{"PbpSectionRunsPastItsEnd",
                    [](PscmDatTest& test) {
                      PbpSections s = TitleSections();
                      // PIC1 becomes the last section with bytes in it. Left in place, the 300 and
                      // 5000 bytes of these two would supply the 5000 that the copy should fail to
                      // find.
                      s.snd0 = s.dataPsp = "";
                      std::string pbp = BuildPbp(s);
                      // PIC1 now claims 25000 bytes while the file holds 20000 of them.
                      const uint32_t beyond =
                          WordAt(pbp, 24) + static_cast<uint32_t>(kPbpPic.size()) + 5000;
                      for (size_t field = 7; field < 10; ++field)
                        pbp.replace(field * 4, 4, Word(beyond));
                      test.Put(kLaunchPath, pbp);
                    },
                    kLaunchPath},
        RefusedCase{"PbpEndsInsideItsPsf",
                    [](PscmDatTest& test) {
                      std::string pbp = BuildPbp(TitleSections());
                      test.Put(kLaunchPath, pbp.substr(0, 40 + kTitleSfo.size() - 1));
                    },
                    kLaunchPath},
        RefusedCase{"PbpPsfWithoutItsMagic",
                    [](PscmDatTest& test) {
                      std::string pbp = BuildPbp(TitleSections());
                      // The PSF starts at 40, so this changes the second of the four bytes of its
                      // magic and leaves all lengths as they were.
                      pbp[40 + 1] = 'X';
                      test.Put(kLaunchPath, pbp);
                    },
                    kLaunchPath},
        RefusedCase{"DiscParamSfoEmpty", [](PscmDatTest& test) { test.PutOnDisc("PARAM.SFO", ""); },
                    nullptr},
        RefusedCase{"DiscParamSfoNotAPsf",
                    [](PscmDatTest& test) { test.PutOnDisc("PARAM.SFO", std::string(300, 's')); },
                    nullptr},
        RefusedCase{"WriteFallsShort",
                    [](PscmDatTest& test) {
                      test.Put(kLaunchPath, BuildPbp(TitleSections()));
                      // The complete file would take 40 + 236 + 3000 + 20000 = 23276 bytes, so the
                      // space runs out before the background is whole.
                      test.handheld.scenario.ms0.freeBytes = 10000;
                    },
                    kLaunchPath}),
    [](const ::testing::TestParamInfo<RefusedCase>& param) { return param.param.name; });

TEST_F(PscmDatTest, ExistingFileIsNeverTouched) {
  PutAllFallbacks();
  Put(std::string(kXmbFolder) + "/PSCM.DAT", "made earlier");
  Run(kAppSystemMenu, kXmbFolder, nullptr);

  EXPECT_EQ(Pscm(kXmbFolder), "made earlier");
  // Leaving an existing file alone counts as an early stop, so the work block is kept just as for
  // a refused source.
  ExpectEarlyStop();
}

TEST_F(PscmDatTest, SecondRunForTheFolderKeepsTheFirstFile) {
  PutAllFallbacks();
  Put(kLaunchPath, BuildPbp(TitleSections()));
  Run(kAppGame, kTitleFolder, kLaunchPath);
  ASSERT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kPbpIcon, kPbpPic));

  // The same folder, now for another title.
  PbpSections other = TitleSections();
  // Only the icon differs, in bytes and in length, which is enough for a rewritten file to fail
  // the last comparison.
  other.icon0 = Pattern(999, 12);
  Put(kLaunchPath, BuildPbp(other));
  SetUp();
  Run(kAppGame, kTitleFolder, kLaunchPath);
  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kPbpIcon, kPbpPic));
}

// Sections around the size of the work block are copied exactly, without a
// byte of what follows them, from a PBP and from a whole file alike.
class SectionSizeTest : public PscmDatTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(SectionSizeTest, CopiedExactly) {
  const std::string icon = Pattern(GetParam(), 13);
  const std::string pic = Pattern(GetParam(), 14);
  PbpSections s = TitleSections();
  s.icon0 = icon;
  // An empty PIC1 sends the writer to default_pic1.png, so one run covers both ways of copying:
  // the icon out of a PBP, with ICON1's bytes right behind it, and the background from a file of
  // its own.
  s.pic1 = "";
  PutBesideModule("default_pic1.png", pic);
  Put(kLaunchPath, BuildPbp(s));
  Run(kAppGame, kTitleFolder, kLaunchPath);

  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, icon, pic));
  ExpectCompleteRun();
}

// With a block of 4096 bytes, 4097 leaves one byte for a second pass, 8192 fills two passes
// exactly and 8193 leaves one byte for a third.
INSTANTIATE_TEST_SUITE_P(Bytes, SectionSizeTest,
                         ::testing::Values(1, 4095, 4096, 4097, 8192, 8193));

TEST_F(PscmDatTest, WritesIntoTheFolderItIsGivenWhateverTheSharedPathSays) {
  PutAllFallbacks();
  // The shared path names another folder that exists, so a writer that used it would succeed there
  // and be caught by the last check.
  std::strcpy(ShotFolderPath, "ms0:/PSP/SCREENSHOT/Homebrew");
  std::filesystem::create_directories(handheld.Host(ShotFolderPath));
  Run(kAppSystemMenu, kXmbFolder, nullptr);

  EXPECT_EQ(Pscm(kXmbFolder), PscmFile(MenuSfo(), kDefaultIcon, kMenuPic));
  EXPECT_TRUE(capture_test::FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")).empty());
}

// A module path whose pictures' names do not fit the work block: a file
// that needs them is not kept without them; one that does not is whole.
TEST_F(PscmDatTest, ModulePathTooLongForTheWorkBlock) {
  // The directory part alone is longer than the work block, so no picture name can be appended to
  // it within the block.
  const std::string longPath = "ms0:/" + std::string(kScratchBufferSize, 'm') + "/x.prx";
  // The field whole tells whether a PSCM.DAT is expected. The title with both pictures of its own
  // gets one because it does not need the module path.
  struct Case {
    int32_t applicationType;
    const char* folder;
    const char* launchPath;
    bool whole;
  };
  PbpSections withoutIcon = Without(&PbpSections::icon0);
  const Case cases[] = {
      {kAppSystemMenu, kXmbFolder, nullptr, false},
      {kAppGame, kTitleFolder, kLaunchPath, true},
      {kAppGame, "ms0:/PSP/SCREENSHOT/NOICON", "ms0:/PSP/GAME/NOICON/EBOOT.PBP", false}};
  Put(kLaunchPath, BuildPbp(TitleSections()));
  Put("ms0:/PSP/GAME/NOICON/EBOOT.PBP", BuildPbp(withoutIcon));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    // Each pass has its own machine, and a case that stops early keeps its block. Without this
    // reset the next pass would work with a pointer into a machine that is gone.
    SetUp();
    std::filesystem::create_directories(handheld.Host(c.folder));
    handheld.scenario.applicationType = c.applicationType;
    handheld.scenario.threads.clear();
    // Run is not used because it passes the scenario's module path. Capturing by reference works
    // since the machine ends within the pass, before c and longPath do.
    capture_test::AddDirectThread(handheld.scenario, [&] {
      Settings.CreatePic1 = true;
      WritePscmDat(c.folder, c.launchPath, longPath.c_str());
    });
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(1 * kSecond);
    EXPECT_EQ(Pscm(c.folder).has_value(), c.whole);
    EXPECT_TRUE(machine.Shutdown());
  }
  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kPbpIcon, kPbpPic));
}

TEST_F(PscmDatTest, NoModulePathMeansNoFallbackPictures) {
  PutAllFallbacks();
  std::filesystem::create_directories(handheld.Host(kXmbFolder));
  handheld.scenario.applicationType = kAppSystemMenu;
  capture_test::AddDirectThread(handheld.scenario,
                                [] { WritePscmDat(kXmbFolder, nullptr, nullptr); });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);

  // Having no module path is not a failure, unlike one that is too long: the file is completed
  // with empty pictures even though the fallbacks exist.
  EXPECT_EQ(Pscm(kXmbFolder), PscmFile(MenuSfo(), "", ""));
  EXPECT_TRUE(machine.Shutdown());
}

// Another user holds the work block for a second: the writer waits its turn,
// never works in the block meanwhile, and then writes the whole file, into
// the folder it was given even though the text it was given changed meanwhile
// (as a later shot rebuilds the folder path).
TEST_F(PscmDatTest, WaitsWhileAnotherUserHoldsTheWorkBlock) {
  PutAllFallbacks();
  Put(kLaunchPath, BuildPbp(TitleSections()));
  std::filesystem::create_directories(handheld.Host(kTitleFolder));
  std::filesystem::create_directories(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew"));
  handheld.scenario.applicationType = kAppGame;
  // The longer of the two paths written here, the title's, takes 29 characters and the terminator.
  char folder[32];
  std::strcpy(folder, kTitleFolder);
  // The thread bodies read the clock through this pointer, so it must be set before the first
  // RunUntil.
  sim::Machine* machine = nullptr;
  const std::string mark = Pattern(4096, 15);
  bool untouched = false;
  uint64_t givenAt = 0, writtenAt = 0;
  capture_test::AddDirectThread(handheld.scenario, [&] {
    // The test depends on this thread having the block before the writer asks for it.
    uint8_t* block = ScratchTake();
    ASSERT_NE(block, nullptr);
    std::memcpy(block, mark.data(), mark.size());
    sceKernelDelayThread(500000);
    // Half a second in, the writer is already waiting with the pointer it was given, so it must
    // have its own copy of the old text to end up in the title's folder.
    std::strcpy(folder, "ms0:/PSP/SCREENSHOT/Homebrew");
    sceKernelDelayThread(500000);
    untouched = std::memcmp(block, mark.data(), mark.size()) == 0;
    // Noted before the block is given back; noted afterwards, it could be later than the end of a
    // writer that ran at once.
    givenAt = machine->NowUs();
    ScratchGive(0);
  });
  sim::ThreadSpec writer;
  writer.name = "writer";
  writer.priority = 30;
  writer.userMode = false;
  writer.body = [&] {
    WritePscmDat(folder, kLaunchPath, handheld.scenario.modulePath.c_str());
    writtenAt = machine->NowUs();
    return 0;
  };
  handheld.scenario.threads.push_back(writer);
  sim::Machine running(handheld.scenario);
  machine = &running;
  running.RunUntil(500 * kMs);
  // While the block is held the file must not even be created, or a stop at this point would leave
  // an incomplete one.
  EXPECT_FALSE(Pscm(kTitleFolder));
  running.RunUntil(5 * kSecond);

  EXPECT_TRUE(untouched);
  EXPECT_GE(writtenAt, givenAt);
  EXPECT_EQ(Pscm(kTitleFolder), PscmFile(kTitleReduced, kPbpIcon, kPbpPic));
  // A writer that read the path only after its wait would have put its file here.
  EXPECT_TRUE(capture_test::FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/Homebrew")).empty());
  EXPECT_FALSE(ScratchHeld());
  EXPECT_TRUE(running.Shutdown());
}

}  // namespace
}  // namespace metadata_test
