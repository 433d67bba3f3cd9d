// Every example command of the README, of doc/ and of "vistrel-sim --help"
// runs, in a folder of its own after the commands before it in its block,
// and does what its comment says. A command without a check here fails the
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>

#include "example_commands.h"
#include "pbp_builder.h"
#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"
#include "test_frames.h"
#include "title_files.h"

namespace desktop_test {
namespace {

using test_support::ReadHostFile;
namespace fs = std::filesystem;

// Root of the source tree, where the README, doc/, the scripts and the pictures are found.
// Expected pictures are read from here, not from the copies that the commands use.
const fs::path kSource = VISTREL_SOURCE_DIR;
// Words in one row of the default frame buffer. A row shows only the first kWidth of them, so a
// dump of that buffer has 32 unseen words after each 480. Runs with --stride 480 have no such gap
// and are compared with kWidth instead.
constexpr int kBufferWidth = 512;
constexpr int kWidth = 480;
constexpr int kHeight = 272;
// The watcher's polling interval of 0.1 s, in microseconds. HeldFormat0Shots takes its limit for
// the gap between two shots from it.
constexpr uint64_t kPollUs = 100000;

// What a command left: its folder, status and output.
struct Ran {
  // The build folder the command ran in. The relative paths of the commands and of the checks
  // start here, and it belongs to the test's temporary folder, so a check must not keep it.
  fs::path dir;
  CommandResult result;
};

// One row of kExamples. The command text is also the key that finds its block, compared byte for
// byte, so a change of one space in the README needs the same change here.
struct Example {
  const char* name;
  const char* command;  // as the README writes it, continuation lines joined
  // Called once the command has ended, whatever its status, so each check asserts the status
  // itself. It may run further commands in the same folder, as DefaultShot does.
  std::function<void(const Ran&)> check;
};

// Commands a block shows that this test does not run, and why.
const std::pair<const char*, const char*> kNotRun[] = {
    {"bash scripts/run.sh",
     "installs packages and builds Release; it then runs the default example"},
    {"bash scripts/test.sh", "builds and runs this very suite"},
    {"cd build && export PATH=\"$PWD/vistrel-sim:$PATH\"",
     "the test runs each block in a build folder of its own, with the command on the path"},
    {"cmake --preset handheld && cmake --build --preset handheld -j \"${JOBS:-$(nproc)}\"",
     "the handheld's build: the test build makes the same module file as its nested build"},
    {"bash scripts/make-release.sh",
     "the handheld's build and its archive: the test build makes the same archive in its nested "
     "build, and desktop.install_from_archive_* install from it"},
    {"python3 scripts/readme-figures.py",
     "builds Release and runs the benchmarks, minutes; desktop.readme_figures runs its check"},
};

// Test names carry the example's name, not its bytes.
void PrintTo(const Example& example, std::ostream* out) {
  *out << example.name;
}

std::string Read(const Ran& ran, const std::string& name) {
  return ReadHostFile(ran.dir / name);
}

std::string Picture(const std::string& name) {
  return ReadHostFile(kSource / "pictures" / name);
}

// The shots' device paths in the order the text report gives them.
std::vector<std::string> ShotPaths(const std::string& report) {
  // Matches exactly one folder and one file name below SCREENSHOT, neither holding a space or a
  // slash, so a path ends where the report's next word begins.
  static const std::regex kShot(R"(ms0:/PSP/SCREENSHOT/[^ /]+/[^ /]+\.png)");
  std::vector<std::string> paths;
  for (std::sregex_iterator it(report.begin(), report.end(), kShot), end; it != end; ++it)
    paths.push_back(it->str());
  return paths;
}

// Cuts at the last slash: "ms0:/PSP/SCREENSHOT/XMB/a.png" gives "ms0:/PSP/SCREENSHOT/XMB", the
// form InFolder builds, so the two can be compared directly.
std::string FolderOf(const std::string& shotPath) {
  return shotPath.substr(0, shotPath.rfind('/'));
}

std::string InFolder(const std::string& folder) {
  return "ms0:/PSP/SCREENSHOT/" + folder;
}

nlohmann::json Json(const Ran& ran) {
  // With the last argument false, malformed text gives a discarded value instead of an exception.
  // That value is no object, so the test fails with the output shown and the caller gets an empty
  // object.
  const nlohmann::json report = nlohmann::json::parse(ran.result.out, nullptr, false);
  EXPECT_TRUE(report.is_object()) << ran.result.out;
  return report.is_object() ? report : nlohmann::json::object();
}

// The PSCM.DAT's title, icon and background.
void ExpectPscm(const fs::path& file, const std::string& title, const std::string& icon,
                const std::string& background) {
  const std::string pscm = ReadHostFile(file);
  // A fatal assertion leaves only this helper: the check that called it goes on, though the test
  // is already marked as failed.
  ASSERT_FALSE(pscm.empty()) << file;
  // PSCM.DAT has the layout of a PBP: section 0 is the SFO, 1 the icon and 4 the background. The
  // pictures must match byte for byte, so a PNG that was encoded again would fail even with equal
  // pixels.
  EXPECT_EQ(ReadPsfText(PbpSection(pscm, 0), "TITLE"), title) << file;
  EXPECT_EQ(PbpSection(pscm, 1), icon) << file;
  EXPECT_EQ(PbpSection(pscm, 4), background) << file;
}

// The shot of a host path below the work folder holds these frame words.
void ExpectPixels(const fs::path& png, const std::vector<uint32_t>& words, int format,
                  int bufferWidth) {
  const PngFile file = ReadPng(png);
  ASSERT_TRUE(file.valid) << png;
  // Compared inside EXPECT_TRUE so that a failure names the file instead of printing two whole
  // pictures of 480 x 272 x 3 = 391680 bytes.
  EXPECT_TRUE(file.rgb == ExpectedRgb(words, format, bufferWidth)) << png;
}

void DefaultShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  EXPECT_EQ(FolderOf(shots[0]), InFolder("XMB"));
  // The example itself saves no frame to compare with, so a second run dumps one. It gets a stick
  // of its own, ms-dump, which leaves the first run's ms0 as it was. The check relies on both runs
  // showing the same picture.
  const CommandResult dumped = RunShell(ran.dir, "vistrel-sim --ms ms-dump --dump-frame test.raw");
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  // Dropping the five characters of "ms0:/" turns the device path into a path below the host
  // folder that stands for the stick, here ms0.
  ExpectPixels(ran.dir / "ms0" / shots[0].substr(5), ReadFrameWords(ran.dir / "test.raw", 3), 3,
               kBufferWidth);
}

void PscmExtracted(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  // rfind with position 0 can match only at the start, so this asks whether the output begins with
  // the file's name.
  EXPECT_EQ(ran.result.out.rfind("ms0/PSP/SCREENSHOT/XMB/PSCM.DAT: ", 0), 0u) << ran.result.out;
  EXPECT_NE(ran.result.out.find("\"XMB\""), std::string::npos) << ran.result.out;
  EXPECT_EQ(Read(ran, "xmb-pictures/ICON0.PNG"), Picture("default_icon0.png"));
  EXPECT_EQ(Read(ran, "xmb-pictures/PIC1.PNG"), Picture("xmb_pic1.png"));
}

void DiscFolderMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  // Eleven characters are the identifier's ten and the bar that ends it. What follows the bar is
  // left open.
  EXPECT_EQ(Read(ran, "disc/UMD_DATA.BIN").substr(0, 11), "ULUS-10041|");
  EXPECT_EQ(ReadPsfText(Read(ran, "disc/PSP_GAME/PARAM.SFO"), "TITLE"), "Sky Racer");
  EXPECT_EQ(Read(ran, "disc/PSP_GAME/ICON0.PNG"), Picture("default_icon0.png"));
  EXPECT_EQ(Read(ran, "disc/PSP_GAME/PIC1.PNG"), Picture("default_pic1.png"));
}

// The image holds the disc folder's identifier file.
void IsoMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string iso = Read(ran, "game.iso");
  // Sector 16 of 2048 bytes starts at 0x8000 with the volume descriptor's type byte, and the mark
  // "CD001" fills 0x8001 to 0x8005. The size is checked first because substr throws when it starts
  // past the end.
  ASSERT_GT(iso.size(), 0x8006u);
  EXPECT_EQ(iso.substr(0x8001, 5), "CD001");
  // An ISO image stores a file's bytes unpacked and in one run, so the identifier file can be
  // searched for as it is.
  EXPECT_NE(iso.find(Read(ran, "disc/UMD_DATA.BIN")), std::string::npos);
}

// Blocks of 4096 bytes, some of them stored raw (version 1 marks them by the
// index word's top bit).
void CsoMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string cso = Read(ran, "game.cso");
  // The header takes 24 bytes and the first index word four more; both are read below.
  ASSERT_GT(cso.size(), 28u);
  EXPECT_EQ(cso.substr(0, 4), "CISO");
  EXPECT_EQ(test_support::GetWord(cso, 16), 4096u);
  // The first index word says where the first block's data starts, which is also where the index
  // ends. Its top bit may be the raw mark and is cleared first: 0x80000028 gives 40, so the words
  // at 24, 28, 32 and 36 are looked at.
  const uint32_t indexEnd = test_support::GetWord(cso, 24) & ~0x80000000u;
  bool raw = false;
  // Stops at the first raw block. The file size is a second bound, so a wrong first word cannot
  // lead the reads past the end.
  for (size_t at = 24; at + 4 <= indexEnd && at + 4 <= cso.size() && !raw; at += 4)
    raw = (test_support::GetWord(cso, at) & 0x80000000u) != 0;
  EXPECT_TRUE(raw);
}

void UmdImageShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const nlohmann::json report = Json(ran);
  ASSERT_EQ(report["shots"].size(), 1u);
  // The disc's identifier is ULUS-10041; the folder name drops the hyphen.
  EXPECT_EQ(report["shots"][0]["folder"], InFolder("ULUS10041"));
  EXPECT_EQ(report["shots"][0]["kept"], true);
  ExpectPscm(ran.dir / "ms0/PSP/SCREENSHOT/ULUS10041/PSCM.DAT", "Sky Racer",
             Picture("default_icon0.png"), Picture("default_pic1.png"));
}

void LoaderPbpMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string pbp = Read(ran, "ms0/ISO/loader/EBOOT.PBP");
  ASSERT_FALSE(pbp.empty());
  EXPECT_EQ(ReadPsfText(PbpSection(pbp, 0), "TITLE"), "ISO Loader");
}

// The loader's title-hash folder, then the disc identifier's.
void LoaderShots(const Ran& ran) {
  // Serves two examples that differ in timing but not in order. With --disc-at 3 the presses come
  // at 2 and 4, with --disc-at 1.2 at 1 and 1.5. Each time the first shot falls before the disc
  // appears and the second after it, so the order of the folders matters.
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 2u) << ran.result.out;
  EXPECT_EQ(FolderOf(shots[0]), InFolder(TitleHashFolder("ISO Loader")));
  EXPECT_EQ(FolderOf(shots[1]), InFolder("ULUS10041"));
}

void SettingsStickMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  // mkdir prints nothing on success, so the folder itself is checked. The settings command that
  // redirects into it would fail without it.
  EXPECT_TRUE(fs::is_directory(ran.dir / "ms-settings/seplugins"));
}

void SettingsWritten(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  // The whole file is compared, with the newline that echo adds.
  EXPECT_EQ(Read(ran, "ms-settings/seplugins/Vistrel-png.ini"), "ScreenshotKey = SELECT + START\n");
}

void SelectStickMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  EXPECT_TRUE(fs::is_directory(ran.dir / "ms-select/seplugins"));
}

void SelectSettingsWritten(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  EXPECT_EQ(Read(ran, "ms-select/seplugins/Vistrel-png.ini"), "ScreenshotKey = SELECT + START\n");
}

void UmdSelectShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  EXPECT_EQ(FolderOf(shots[0]), InFolder("ULUS10041"));
  // --ms changes only the host folder. The report still says ms0:, so the same path is looked for
  // below ms-select.
  EXPECT_TRUE(fs::exists(ran.dir / "ms-select" / shots[0].substr(5)));
  ExpectPscm(ran.dir / "ms-select/PSP/SCREENSHOT/ULUS10041/PSCM.DAT", "Sky Racer",
             Picture("default_icon0.png"), Picture("default_pic1.png"));
}

void TitlePbpMade(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string pbp = Read(ran, "ms0/PSP/GAME/SKYRACER/EBOOT.PBP");
  ASSERT_FALSE(pbp.empty());
  EXPECT_EQ(ReadPsfText(PbpSection(pbp, 0), "TITLE"), "Sky Racer");
  EXPECT_EQ(PbpSection(pbp, 1), Picture("default_icon0.png"));
}

// The PBP's PSCM.DAT has no background of its own: the one beside the module.
void PbpLaunchShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  // The folder name is worked out from the title alone, so the title given to make-title.py and
  // this one must stay the same.
  const std::string folder = TitleHashFolder("Sky Racer");
  EXPECT_EQ(FolderOf(shots[0]), InFolder(folder));
  ExpectPscm(ran.dir / "ms0/PSP/SCREENSHOT" / folder / "PSCM.DAT", "Sky Racer",
             Picture("default_icon0.png"), Picture("default_pic1.png"));
}

// Each next shot comes at the first poll after the one before it ends.
void HeldFormat0Shots(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const nlohmann::json shots = Json(ran)["shots"];
  // One shot would leave the timing below unchecked, since the first has no shot before it to be
  // measured against.
  ASSERT_GE(shots.size(), 2u);
  const std::vector<uint32_t> words = ReadFrameWords(ran.dir / "frame.raw", 0);
  // 480 x 272 = 130560 words: with --stride 480 the dump holds only visible pixels, which is why
  // the comparison below takes kWidth as its row length.
  ASSERT_EQ(words.size(), static_cast<size_t>(kWidth) * kHeight);
  for (size_t i = 0; i < shots.size(); ++i) {
    // The picture stands still during the run, so one dump serves for every shot.
    ExpectPixels(shots[i]["file"].get<std::string>(), words, 0, kWidth);
    if (i == 0) continue;
    // A shot ends when its file is closed: the held one's sleep follows it,
    // the quick one's encode closes the file while the watcher sleeps.
    const uint64_t closed =
        shots[i - 1]["t_us"].get<uint64_t>() + shots[i - 1]["encode_virtual_us"].get<uint64_t>();
    const uint64_t next = shots[i]["t_us"].get<uint64_t>();
    EXPECT_GT(next, closed) << i;
    // The limit is one poll and a fifth, 120000 us. If a shot's file closes at 1200000, the next
    // shot must start after that and no later than 1320000.
    EXPECT_LE(next, closed + kPollUs + kPollUs / 5) << i;
  }
}

// Row 0's first pixel numbers the frame; the whole picture must be that frame.
void NoiseShotsWhole(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const nlohmann::json shots = Json(ran)["shots"];
  // Without a shot the loop below would check nothing and the test would pass.
  ASSERT_GE(shots.size(), 1u);
  for (const nlohmann::json& shot : shots) {
    EXPECT_EQ(shot["draws_during_capture"], 0);
    EXPECT_EQ(shot["frame_restored"], true);
    const PngFile png = ReadPng(shot["file"].get<std::string>());
    ASSERT_TRUE(png.valid);
    // The frame number lies in the pixel with red lowest: red 44, green 1 and blue 0 give 44 + 256
    // = 300.
    const uint32_t k = png.rgb[0] | png.rgb[1] << 8 | static_cast<uint32_t>(png.rgb[2]) << 16;
    // A black first pixel gives 0, which is not accepted as a frame number.
    EXPECT_GT(k, 0u);
    // The expected noise is made again from the number just read, so the test needs no dump and
    // need not know which frame was caught. A picture joined from two frames differs from it in
    // the rows of the other one.
    EXPECT_TRUE(png.rgb == ExpectedRgb(test_frames::DrawnNoiseWords(k), 3, kWidth))
        << "frame " << k;
  }
}

// Format 3 keeps every bit of an 8-bit RGB picture.
void OwnPictureShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  const PngFile shot = ReadPng(ran.dir / "ms-picture" / shots[0].substr(5));
  const PngFile picture = ReadPng(kSource / "pictures/xmb_pic1.png");
  // Both files must decode before their pixels mean anything; comparing two failed reads would
  // prove nothing.
  ASSERT_TRUE(shot.valid && picture.valid);
  EXPECT_TRUE(shot.rgb == picture.rgb);
}

// Only SELECT+START is pressed: a shot shows the file's combination in effect.
void SettingsShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  EXPECT_EQ(FolderOf(shots[0]), InFolder("XMB"));
  // The shot must land on the stick that holds the settings file, which shows that the run used
  // that stick.
  EXPECT_TRUE(fs::exists(ran.dir / "ms-settings" / shots[0].substr(5)));
}

void MipsShot(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::vector<std::string> shots = ShotPaths(ran.result.out);
  ASSERT_EQ(shots.size(), 1u) << ran.result.out;
  EXPECT_TRUE(fs::exists(ran.dir / "ms0" / shots[0].substr(5)));
  // The default example leaves one shot too, so the output must also speak of the handheld's
  // threads.
  EXPECT_NE(ran.result.out.find("handheld threads"), std::string::npos) << ran.result.out;
}

void GalleryPage(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string page = Read(ran, "shots.html");
  // The tag is left open at its end, so further attributes may follow the class.
  EXPECT_NE(page.find("<section class=\"folder\""), std::string::npos);
  EXPECT_NE(page.find("<span class=\"title\">XMB</span>"), std::string::npos);
  // No temporary file may stay beside the finished page.
  EXPECT_FALSE(fs::exists(ran.dir / "shots.html.tmp"));
  EXPECT_EQ(ran.result.out.rfind("wrote shots.html: ", 0), 0u) << ran.result.out;
}

// One file: every picture inside it, none opened from the stick.
void SelfContainedPage(const Ran& ran) {
  ASSERT_EQ(ran.result.status, 0) << ran.result.err;
  const std::string page = Read(ran, "all-in-one.html");
  EXPECT_NE(page.find("<span class=\"title\">XMB</span>"), std::string::npos);
  // A picture loaded from the stick would have a source below ms0/. The next check wants the
  // opposite: image data inside the page, with a link that leads to no file.
  EXPECT_EQ(page.find("src=\"ms0/"), std::string::npos);
  EXPECT_NE(page.find("<a class=\"full\" href=\"#\"><img src=\"data:image/png;base64,"),
            std::string::npos);
}

// The paths start with ../ because commands run in the build folder, beside scripts and pictures.
// The pieces join into one string that must equal the README's joined line, spaces included.
constexpr const char* kMakeDisc =
    "python3 ../scripts/make-title.py --title \"Sky Racer\" --disc-id ULUS-10041 "
    "--icon0 ../pictures/default_icon0.png --pic1 ../pictures/default_pic1.png --disc disc";
constexpr const char* kMakeLoader =
    "python3 ../scripts/make-title.py --title \"ISO Loader\" --pbp ms0/ISO/loader/EBOOT.PBP";

// The order of the rows has no effect: each runs in a fresh folder, and what it needs comes from
// the commands before it in its block. To add a command to the pages, add a row here or an entry
// with its reason in kNotRun.
const Example kExamples[] = {
    {"Default", "vistrel-sim", DefaultShot},
    {"PscmExtract", "vistrel-sim --pscm ms0/PSP/SCREENSHOT/XMB/PSCM.DAT --extract xmb-pictures",
     PscmExtracted},
    {"MakeDisc", kMakeDisc, DiscFolderMade},
    {"MakeIso", "python3 ../scripts/make-disc-image.py ./disc game.iso", IsoMade},
    {"MakeCso",
     "python3 ../scripts/make-disc-image.py ./disc game.cso --block-size 4096 --raw-every 3",
     CsoMade},
    {"UmdImage", "vistrel-sim --app game --boot umd --disc game.cso --press NOTE@2 --json",
     UmdImageShot},
    {"MakeLoader", kMakeLoader, LoaderPbpMade},
    {"LoaderImageAt3",
     "vistrel-sim --app game --launch-file ms0:/ISO/loader/EBOOT.PBP --start-module \"ISO Loader "
     "Eboot@0.5\" --disc game.cso --disc-at 3 --press NOTE@2 --press NOTE@4",
     LoaderShots},
    {"OwnPicture", "vistrel-sim --frame ../pictures/xmb_pic1.png --ms ms-picture", OwnPictureShot},
    {"SettingsStick", "mkdir -p ms-settings/seplugins", SettingsStickMade},
    {"SettingsWritten",
     "echo \"ScreenshotKey = SELECT + START\" > ms-settings/seplugins/Vistrel-png.ini",
     SettingsWritten},
    {"SettingsShot", "vistrel-sim --ms ms-settings --press SELECT+START@1:0.5", SettingsShot},
    {"Mips", "vistrel-sim --cpu mips --verbose", MipsShot},
    {"SelectStick", "mkdir -p ms-select/seplugins", SelectStickMade},
    {"SelectSettings",
     "echo \"ScreenshotKey = SELECT + START\" > ms-select/seplugins/Vistrel-png.ini",
     SelectSettingsWritten},
    {"UmdSelectStart",
     "vistrel-sim --ms ms-select --app game --boot umd --disc ./disc --press SELECT+START@2:0.5",
     UmdSelectShot},
    {"MakeTitlePbp",
     "python3 ../scripts/make-title.py --title \"Sky Racer\" --icon0 ../pictures/default_icon0.png "
     "--pbp ms0/PSP/GAME/SKYRACER/EBOOT.PBP",
     TitlePbpMade},
    {"PbpLaunch",
     "vistrel-sim --app game --launch-file ms0:/PSP/GAME/SKYRACER/EBOOT.PBP --start-module "
     "SkyRacer@0.5",
     PbpLaunchShot},
    {"LoaderDiscAt1_2",
     "vistrel-sim --app game --launch-file ms0:/ISO/loader/EBOOT.PBP --start-module \"ISO Loader "
     "Eboot@0.5\" --disc ./disc --disc-at 1.2 --press NOTE@1 --press NOTE@1.5",
     LoaderShots},
    {"Format0Held",
     "vistrel-sim --format 0 --stride 480 --press NOTE@1:1 --dump-frame frame.raw --json",
     HeldFormat0Shots},
    {"Gallery", "vistrel-sim --gallery ms0 --out shots.html", GalleryPage},
    {"GallerySelfContained", "vistrel-sim --gallery ms0 --out all-in-one.html --self-contained",
     SelfContainedPage},
    {"NoiseAboveWatcher",
     "vistrel-sim --app game --game-threads 2 --game-draw noise --game-priority 8 --json",
     NoiseShotsWhole},
};

// The README's blocks, then those of each page of doc/ by name.
std::vector<CommandBlock> ReadmeBlocks() {
  std::vector<fs::path> pages = {kSource / "README.md"};
  std::vector<fs::path> docs;
  // Looks only at doc/ itself, not at folders below it.
  for (const auto& entry : fs::directory_iterator(kSource / "doc"))
    if (entry.path().extension() == ".md") docs.push_back(entry.path());
  // A directory is listed in no fixed order. Sorting matters because a command that stands in
  // several blocks is tested in the first of them, which must be the same on every machine.
  std::sort(docs.begin(), docs.end());
  pages.insert(pages.end(), docs.begin(), docs.end());
  std::vector<CommandBlock> blocks;
  for (const fs::path& page : pages) {
    const std::vector<CommandBlock> found = ShellBlocks(ReadHostFile(page));
    // Blocks stay separate even when they come from one page, as a command may rely only on those
    // above it in its own block.
    blocks.insert(blocks.end(), found.begin(), found.end());
  }
  return blocks;
}

std::vector<std::string> HelpCommands() {
  // Printing the help needs no files, so no folder is prepared for it.
  const CommandResult help = RunSim(fs::temp_directory_path(), {"--help"});
  EXPECT_EQ(help.status, 0);
  return HelpExamples(help.out);
}

bool Checked(const std::string& command) {
  // One side is a std::string, so the texts are compared and not the pointers. The match is exact.
  return std::any_of(std::begin(kExamples), std::end(kExamples),
                     [&](const Example& e) { return command == e.command; });
}

bool NotRun(const std::string& command) {
  return std::any_of(std::begin(kNotRun), std::end(kNotRun),
                     [&](const auto& entry) { return command == entry.first; });
}

TEST(ReadmeExamples, EveryCommandHasACheck) {
  const std::vector<CommandBlock> blocks = ReadmeBlocks();
  // If no block were found, the loop would pass without having looked at a single command.
  ASSERT_FALSE(blocks.empty());
  for (const CommandBlock& block : blocks)
    for (const std::string& command : block)
      EXPECT_TRUE(Checked(command) || NotRun(command)) << "no check for: " << command;
}

// So that each has the block that makes what it needs.
TEST(ReadmeExamples, TheHelpsExamplesAreTheReadmes) {
  // The test goes one way only: the README may show commands that the help leaves out.
  const std::vector<std::string> help = HelpCommands();
  ASSERT_FALSE(help.empty());
  std::vector<std::string> readme;
  for (const CommandBlock& block : ReadmeBlocks())
    readme.insert(readme.end(), block.begin(), block.end());
  for (const std::string& command : help) {
    // NotRun does not count here, unlike in EveryCommandHasACheck: an example in the help must be
    // one that is really run.
    EXPECT_TRUE(Checked(command)) << "no check for: " << command;
    EXPECT_NE(std::find(readme.begin(), readme.end(), command), readme.end())
        << "not in the README: " << command;
  }
}

// Runs the example after the commands before it in its block, in a build
// folder beside the repository's scripts and pictures, as the README has it.
class ReadmeExample : public testing::TestWithParam<Example> {
 protected:
  void SetUp() override {
    // A link, so anything written into scripts would land in the source tree. Shell keeps Python
    // from doing so.
    fs::create_symlink(kSource / "scripts", work.path() / "scripts");
    fs::create_directories(work.path() / "pictures");
    // The pictures are copied, so a command that writes over one changes only the copy. The source
    // folder must hold plain files only, since copy_file reports a directory as an error.
    for (const auto& entry : fs::directory_iterator(kSource / "pictures"))
      fs::copy_file(entry.path(), work.path() / "pictures" / entry.path().filename());
    // Must exist before the first Shell call, which runs inside it.
    fs::create_directories(build());
  }
  fs::path build() const { return work.path() / "build"; }
  CommandResult Shell(const std::string& command) {
    // Keeps Python from leaving __pycache__ in the linked scripts folder. The export and the
    // command share one shell, so it holds for every part of a command line.
    return RunShell(build(), "export PYTHONDONTWRITEBYTECODE=1; " + command);
  }
  // googletest makes a new fixture object for each example, so no two examples share a folder.
  test_support::TempDir work;
};

TEST_P(ReadmeExample, DoesWhatItsCommentSays) {
  const Example& example = GetParam();
  for (const CommandBlock& block : ReadmeBlocks()) {
    // Gives the command's place in the block, so that everything before it can be run as
    // preparation.
    const auto at = std::find(block.begin(), block.end(), example.command);
    if (at == block.end()) continue;
    for (auto before = block.begin(); before != at; ++before) {
      // These would build, install or change the environment; the commands after them must work
      // without their effects.
      if (NotRun(*before)) continue;
      const CommandResult result = Shell(*before);
      // Preparation is judged by its status alone, as each of these commands has a test of its
      // own. A failure ends the test here, before the check could blame the wrong command.
      ASSERT_EQ(result.status, 0) << *before << "\n" << result.err;
    }
    example.check(Ran{build(), Shell(example.command)});
    // Only the first block with the command counts; a repeat further on is not run.
    return;
  }
  // Reached when no block holds the command, so a row left in kExamples after its command was
  // changed or removed fails.
  FAIL() << "not in the README: " << example.command;
}

INSTANTIATE_TEST_SUITE_P(Readme, ReadmeExample, testing::ValuesIn(kExamples),
                         [](const testing::TestParamInfo<Example>& param) {
                           // googletest accepts only letters, digits and underscores here, and no
                           // name twice. That is why a row is called LoaderDiscAt1_2, with no
                           // point in it.
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace desktop_test
