// vistrel-sim --gallery over hostile sticks and page paths: links, FIFOs,
// devices, files that claim gigabytes, sparse files, unreadable entries. The
// command runs with every allocation capped, the stick must stay as it was,
// and the page must be whole, with a true reason for each thing not shown.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "hostile_files.h"
#include "pbp_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;
using test_support::ReadHostFile;
using test_support::WriteHostFile;

// Ends in a space so that it can stand straight before a command. It drops the user, the group and
// the extra groups, since a group kept from root could still grant access.
constexpr const char* kNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
constexpr const char* kShotName = "20240105093006.png";

// Most significant byte first, as PNG stores lengths, sizes and CRCs: 480 is 0x1E0 and gives 00 00
// 01 E0. Each cast keeps the low eight bits of its shift.
std::string BigEndian(uint32_t value) {
  return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
          static_cast<char>(value >> 8), static_cast<char>(value)};
}

// Builds one well-formed PNG chunk, so that a case built from it is refused for its content and
// not for a bad CRC.
std::string Chunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  // The length counts the data alone while the CRC covers type and data, so a chunk takes 12 bytes
  // more than its data.
  return BigEndian(static_cast<uint32_t>(data.size())) + body +
         BigEndian(static_cast<uint32_t>(crc));
}

const std::string kSignature = "\x89PNG\r\n\x1a\n";

// The last five bytes are bit depth 8, colour type 2 (RGB), and zero for compression, filter and
// interlace. Their count is given because a plain literal would end at the first NUL.
std::string Header(uint32_t width, uint32_t height) {
  return Chunk("IHDR", BigEndian(width) + BigEndian(height) + std::string("\x08\x02\0\0\0", 5));
}

// A real picture with an ancillary chunk of bytes after its header.
std::string WithTextChunk(const std::string& png, size_t bytes) {
  // 8 bytes of signature and 25 of IHDR (4 length, 4 type, 13 data, 4 CRC) put the cut at byte 33.
  // This relies on IHDR coming first, as PNG requires.
  const size_t afterHeader = kSignature.size() + 25;
  return png.substr(0, afterHeader) +
         Chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(bytes, 'x')) +
         png.substr(afterHeader);
}

bool AsRoot() {
  return geteuid() == 0;
}

// Whether this root may run a command as another user here (a container may
// not let it).
bool CanDropToNobody() {
  // The command itself, not a stand-in: a checkout in a folder only root may
  // enter leaves nobody unable to run it.
  static const bool can =
      std::system(
          (std::string(kNobody) + VISTREL_SIM_PATH + " --version >/dev/null 2>&1").c_str()) == 0;
  // The static is set on the first call, so the trial command runs once per process and later
  // cases reuse its answer.
  return can;
}

// The paths that a case's make function spoils, as MakeStick laid them out.
struct Stick {
  fs::path root;  // PSP/SCREENSHOT
  fs::path good;  // a folder with a title and a shot
};

// One way to spoil a fresh stick and what the command must then do. Every text in says must be
// found, in any order.
struct HostileCase {
  const char* name;
  // Returns void so that ASSERT_EQ can be used inside. A failed assertion leaves just this
  // function, and the test goes on with the rest of the case.
  std::function<void(const Stick&)> make;
  // Also decides whether a page must exist afterwards and where the texts are looked for.
  int status;
  std::vector<std::string> says;  // in the page, or on standard error when status is not 0
  bool denies = false;            // needs a permission the command lacks
  bool makesDevice = false;       // needs root to make a device node
};

// Holds U+0085, U+009B and U+202E in UTF-8. The literal is split before 2J because a hex escape
// takes every hex digit that follows, so \x9B2 would be read as one escape.
const std::string kC1Title =
    "Over\xC2\x85Line\xC2\x9B"
    "2J\xE2\x80\xAEtxt.exe";

std::vector<HostileCase> Cases() {
  // Captured by copy in the large text chunk case, because that function runs after Cases has
  // returned.
  const std::string shot = Shipped("default_pic1.png");
  return {
      {"a link named as a shot is passed over",
       [](const Stick& s) { fs::create_symlink(s.good / kShotName, s.good / "link.png"); },
       0,
       {"data-shots=\"1\""}},
      {"a link as PSCM.DAT is not followed",
       [](const Stick& s) {
         // MakeStick has already written a PSCM.DAT, and a link cannot be created over an existing
         // name.
         fs::remove(s.good / "PSCM.DAT");
         fs::create_symlink(s.root / "../../outside.dat", s.good / "PSCM.DAT");
       },
       0,
       {"PSCM.DAT not a regular file, not read"}},
      {"a FIFO named as a shot is passed over, not waited on",
       [](const Stick& s) { ASSERT_EQ(mkfifo((s.good / "fifo.png").c_str(), 0644), 0); },
       0,
       {"data-shots=\"1\""}},
      {"a device named as a shot is passed over",
       [](const Stick& s) {
         // Character device 1, 5 is /dev/zero on Linux, whose bytes have no end, so a reader
         // waiting for the end of the file would not finish. The trailing false and true set
         // denies and makesDevice.
         ASSERT_EQ(mknod((s.good / "zero.png").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
       },
       0,
       {"data-shots=\"1\""},
       false,
       true},
      {"a FIFO as PSCM.DAT is not read",
       [](const Stick& s) {
         // mkfifo fails on a name that exists, so MakeStick's PSCM.DAT has to go first.
         fs::remove(s.good / "PSCM.DAT");
         ASSERT_EQ(mkfifo((s.good / "PSCM.DAT").c_str(), 0644), 0);
       },
       0,
       {"PSCM.DAT not a regular file, not read"}},
      {"a shot that claims 2 GB in a text chunk is damaged, not allocated",
       [](const Stick& s) {
         // The file stops right after the chunk's type, at byte 41. The claimed length,
         // 2147483647, is the largest PNG allows, so the reason must give that claim beside the 0
         // bytes that follow.
         WriteHostFile(s.good / "claim.png",
                       kSignature + Header(480, 272) + BigEndian(0x7FFFFFFF) + "tEXt");
       },
       0,
       {"claim.png</span><span class=\"why\">damaged: a chunk claims 2147483647 bytes; the file "
        "holds 0 more"}},
      {"a large text chunk in a shot is passed over and the shot shown",
       [shot](const Stick& s) {
         // The text takes 614400 bytes. That leaves 204800 for the picture itself below the
         // 819200-byte limit which the sparse shot's message names.
         fs::remove(s.good / kShotName);
         WriteHostFile(s.good / kShotName, WithTextChunk(shot, 600 * 1024));
       },
       0,
       {"<figure class=\"shot\""}},
      {"a picture of 30000 x 30000 pixels is not decoded",
       [](const Stick& s) {
         // Decoded at three bytes a pixel this would need 2.7 GB. The IDAT data is a single byte
         // and no valid picture, so the expected reason has to come from the size in the header.
         WriteHostFile(s.good / "vast.png",
                       kSignature + Header(30000, 30000) + Chunk("IDAT", "x") + Chunk("IEND", ""));
       },
       0,
       {"vast.png</span><span class=\"why\">too large to show: 30000 x 30000 pixels"}},
      {"a sparse 3 GB shot is too large, unread",
       [](const Stick& s) { MakeSparse(s.good / "sparse.png", kThreeGigabytes); },
       0,
       {"sparse.png</span><span class=\"why\">too large: 3221225472 bytes, at most 819200 are "
        "read"}},
      {"a sparse 3 GB PSCM.DAT is too large, unread",
       [](const Stick& s) { MakeSparse(s.good / "PSCM.DAT", kThreeGigabytes); },
       0,
       {"PSCM.DAT too large: 3221225472 bytes, at most 2097152 are read"}},
      {"an empty PSCM.DAT, as the handheld leaves one without a source, is empty",
       [](const Stick& s) { MakeSparse(s.good / "PSCM.DAT", 0); },
       0,
       {"PSCM.DAT empty"}},
      {"an empty shot is empty",
       [](const Stick& s) { MakeSparse(s.good / "zero.png", 0); },
       0,
       {"zero.png</span><span class=\"why\">empty"}},
      {"a PSCM.DAT cut short is damaged",
       [](const Stick& s) { fs::resize_file(s.good / "PSCM.DAT", 30); },
       0,
       {"PSCM.DAT damaged: the file holds 30 bytes"}},
      {"a title's C1 and bidirectional controls are escaped",
       [](const Stick& s) {
         fs::remove(s.good / "PSCM.DAT");
         // The control bytes must come out as visible backslash text, while the letters around
         // them, the 2J included, pass unchanged.
         WriteHostFile(s.good / "PSCM.DAT", test_support::SdkPbp(kC1Title));
       },
       0,
       {"Over\\xC2\\x85Line\\xC2\\x9B2J\\xE2\\x80\\xAEtxt.exe"}},
      {"an unreadable shot cannot be read",
       [](const Stick& s) { fs::permissions(s.good / kShotName, fs::perms::none); },
       0,
       {"</span><span class=\"why\">cannot be read (permission)"},
       true},
      {"an unreadable PSCM.DAT cannot be read",
       [](const Stick& s) { fs::permissions(s.good / "PSCM.DAT", fs::perms::none); },
       0,
       {"PSCM.DAT cannot be read (permission)"},
       true},
      {"an unreadable folder cannot be read",
       [](const Stick& s) { fs::permissions(s.good, fs::perms::none); },
       0,
       {"folder cannot be read (permission)"},
       true},
      {"an unreadable PSP/SCREENSHOT stops the command",
       [](const Stick& s) { fs::permissions(s.root, fs::perms::none); },
       1,
       {"vistrel-sim: --gallery: ms0/PSP/SCREENSHOT cannot be read (permission); no page "
        "written\n"},
       true},
  };
}

// A stick with one titled folder holding one shot, and the page's folder.
Stick MakeStick(const fs::path& work) {
  // Lays out the tree both table-driven tests start from: one folder that gives one section with
  // one shot. The cases rely on these files being there to remove, replace or link to.
  Stick s;
  s.root = work / "ms0/PSP/SCREENSHOT";
  s.good = s.root / "ULUS10041";
  fs::create_directories(s.good);
  // Made beforehand because the command refuses an --out whose folder does not exist.
  fs::create_directories(work / "page");
  // Lies beside ms0 and so outside the snapshot of the stick, which is why the test checks its
  // text separately.
  WriteHostFile(work / "outside.dat", "never read");
  WriteHostFile(s.good / "PSCM.DAT", test_support::SdkPbp("Sky Racer"));
  WriteHostFile(s.good / kShotName, Shipped("default_pic1.png"));
  return s;
}

// Undoes the cases that take all permissions away. Bits are added to those present, and errors are
// ignored, since an entry such as a dangling link has no target to change.
void GiveBackPermissions(const fs::path& dir) {
  std::error_code ignored;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ignored);
  // The iterator enters a folder on the increment after visiting it, so each folder gets its
  // permissions back before its contents are listed. The top folder is handled above for the same
  // reason.
  for (fs::recursive_directory_iterator it(dir, ignored), end; it != end; it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
}

// Each case gets a stick of its own, so that one case's damage cannot reach the next.
TEST(GalleryHostile, EachStickGivesAWholePageWithTrueReasonsAndStaysAsItWas) {
  for (const HostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.denies && AsRoot() && !CanDropToNobody()) continue;  // root reads everything
    if (c.makesDevice && !AsRoot()) continue;
    test_support::TempDir work;
    const Stick stick = MakeStick(work.path());
    c.make(stick);
    // Stays empty when the command can run as the test's own user.
    std::string as;
    if (c.denies && AsRoot()) {
      // Only another user meets the permissions: the page's folder is theirs too.
      fs::permissions(work.path(), fs::perms::all);
      // The command creates its page here as nobody. The permissions below ms0 are left alone, as
      // they are what the case tests.
      fs::permissions(work.path() / "page", fs::perms::all);
      as = kNobody;
    }
    // Taken after make, so that the spoiled state is the baseline and just the command's own
    // changes would show.
    const std::map<std::string, std::string> before = Snapshot(work.path() / "ms0");
    // If the command hangs, on a FIFO for example, timeout ends it with status 124, which no case
    // expects.
    const CommandResult result =
        RunShell(work.path(), std::string(kAllocationCap) + as +
                                  "timeout 60 vistrel-sim --gallery ms0 --out page/gallery.html");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(Snapshot(work.path() / "ms0"), before);
    EXPECT_EQ(ReadHostFile(work.path() / "outside.dat"), "never read");
    const fs::path page = work.path() / "page/gallery.html";
    // A refused run has no page to read, so its reason is looked for on standard error.
    const std::string said = c.status == 0 ? ReadHostFile(page) : result.err;
    for (const std::string& text : c.says)
      EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said.substr(0, 300);
    if (c.status == 0) {
      // A page cut off partway would lack the closing tag.
      EXPECT_NE(said.rfind("</html>\n"), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(page));
    }
    // The name check catches a temporary file left behind, and the count catches a missing page,
    // which the loop alone would let through.
    size_t inPageFolder = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(work.path() / "page")) {
      EXPECT_EQ(e.path().filename(), "gallery.html");
      ++inPageFolder;
    }
    EXPECT_EQ(inPageFolder, c.status == 0 ? 1u : 0u);
    GiveBackPermissions(work.path());
  }
}

// Something already standing at or near the page's name. Unlike HostileCase, says is compared
// whole, after the program's name, and is not searched for.
struct PagePathCase {
  const char* name;
  std::function<void(const fs::path& work)> make;
  int status;
  std::string says;          // on standard error
  bool makesDevice = false;  // needs root to make a device node
};

std::vector<PagePathCase> PagePathCases() {
  return {
      {"a link at the page's name, to a shot on the stick",
       [](const fs::path& w) {
         // Writing through this link would overwrite a shot, and the snapshot of the whole work
         // folder would show it.
         fs::create_symlink(w / "ms0/PSP/SCREENSHOT/ULUS10041" / kShotName,
                            w / "page/gallery.html");
       },
       2, "--out: page/gallery.html is a symbolic link, which a page never replaces\n"},
      {"a FIFO at the page's name",
       [](const fs::path& w) { ASSERT_EQ(mkfifo((w / "page/gallery.html").c_str(), 0644), 0); }, 2,
       "--out: page/gallery.html is a FIFO, which a page never replaces\n"},
      {"a device at the page's name",
       [](const fs::path& w) {
         // Character device 1, 7 is /dev/full on Linux, where writes fail for lack of space. The
         // expected message shows that the refusal is about the kind of file, not about a failed
         // write.
         ASSERT_EQ(mknod((w / "page/gallery.html").c_str(), S_IFCHR | 0644, makedev(1, 7)), 0);
       },
       2, "--out: page/gallery.html is a device, which a page never replaces\n", true},
      {"links planted at the old temporary name",
       [](const fs::path& w) {
         // A command that opened this fixed name for writing would follow the link and destroy the
         // shot. The run must succeed and leave the link in place.
         fs::create_symlink(w / "ms0/PSP/SCREENSHOT/ULUS10041" / kShotName,
                            w / "page/gallery.html.tmp");
       },
       0, ""},
      {"an older page", [](const fs::path& w) { WriteHostFile(w / "page/gallery.html", "old"); }, 0,
       ""},
  };
}

TEST(GalleryHostile, ThePageIsMadeNewAndReplacesNothingButARegularFile) {
  for (const PagePathCase& c : PagePathCases()) {
    SCOPED_TRACE(c.name);
    if (c.makesDevice && !AsRoot()) continue;
    test_support::TempDir work;
    MakeStick(work.path());
    c.make(work.path());
    // Covers the whole work folder and not just ms0, so that the page's folder is compared too.
    const std::map<std::string, std::string> before = Snapshot(work.path());
    const CommandResult result =
        RunShell(work.path(), "timeout 60 vistrel-sim --gallery ms0 --out page/gallery.html");
    EXPECT_EQ(result.status, c.status) << result.err;
    std::map<std::string, std::string> after = Snapshot(work.path());
    if (c.status == 0) {
      // symlink_status looks at the name itself. A link to a regular file would pass with status.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work.path() / "page/gallery.html")));
      EXPECT_NE(ReadHostFile(work.path() / "page/gallery.html").find("Sky Racer"),
                std::string::npos);
      // The page is meant to change, so it is taken out of both maps before they are compared.
      // Where it did not exist before, erasing it does nothing.
      after.erase("page/gallery.html");
      std::map<std::string, std::string> wanted = before;
      wanted.erase("page/gallery.html");
      EXPECT_EQ(after, wanted);  // the planted link as it was, nothing else added
      // rfind with position 0 can match at the start alone, so this tests a prefix. What follows
      // the counts is left open.
      EXPECT_EQ(result.out.rfind("wrote page/gallery.html: 1 folder, 1 shot, ", 0), 0u)
          << result.out;
    } else {
      EXPECT_EQ(result.err, "vistrel-sim: " + c.says);
      // A refused run may not even touch a file, as the snapshot holds write times.
      EXPECT_EQ(after, before);
    }
  }
}

// A file-size limit fails the page's writes: the command says so, the older
// page stays, and no temporary file is left.
TEST(GalleryHostile, APageThatCannotBeWrittenWholeLeavesTheOlderOne) {
  test_support::TempDir work;
  MakeStick(work.path());
  WriteHostFile(work.path() / "page/gallery.html", "old");
  // The limit holds for the shell and what it starts, so both stand on one command line. It counts
  // blocks of 512 or 1024 bytes, depending on the shell, so the page must be larger than 8 KiB for
  // this test to work.
  const CommandResult result =
      RunShell(work.path(), "ulimit -f 8; vistrel-sim --gallery ms0 --out page/gallery.html");
  EXPECT_EQ(result.status, 1);
  // Passing the limit raises SIGXFSZ, which by default kills the process. This message therefore
  // also shows that the command survived the signal and saw the write fail.
  EXPECT_EQ(result.err,
            "vistrel-sim: --gallery: cannot write page/gallery.html: cannot write it: File too "
            "large; no page written\n");
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(ReadHostFile(work.path() / "page/gallery.html"), "old");
  // With the older page still there, a count of one leaves no room for a temporary file under any
  // name.
  size_t files = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(work.path() / "page")) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
}  // namespace desktop_test
