// vistrel-sim --pscm FILE --extract DIR over hostile files and places: links,
// FIFOs, devices and folders as FILE or where a picture goes, a sparse file
// that claims gigabytes. The command runs with every allocation capped; a
// refusal is one line and changes nothing, a success writes whole pictures.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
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

constexpr const char* kOutside = "outside.dat";
// Ends a line about a bad input file, which has status 2.
constexpr const char* kSeeHelp = "; see vistrel-sim --help";

std::string Icon() {
  return Shipped("default_icon0.png");
}

std::string Background() {
  return Shipped("default_pic1.png");
}

// A PSCM.DAT with a title, an icon and a background, and a file that must
// never be read or written.
void MakeWork(const fs::path& work) {
  test_support::PbpSections sections;
  sections.paramSfo = test_support::SdkParamSfo("Sky Racer");
  sections.icon0 = Icon();
  sections.pic1 = Background();
  WriteHostFile(work / "PSCM.DAT", test_support::BuildPbp(sections));
  WriteHostFile(work / kOutside, "never read");
  fs::create_directory(work / "out");
}

void Fifo(const fs::path& at) {
  ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
}

void NullDevice(const fs::path& at) {
  ASSERT_EQ(mknod(at.c_str(), S_IFCHR | 0644, makedev(1, 3)), 0);
}

struct PscmHostileCase {
  const char* name;
  std::function<void(const fs::path& work)> make;
  std::string file;  // --pscm FILE
  int status;
  std::string says;          // the line on standard error, between "vistrel-sim: " and its end
  bool makesDevice = false;  // needs root to make a device node
};

std::vector<PscmHostileCase> Cases() {
  return {
      {"a link at ICON0.PNG, to a file outside",
       [](const fs::path& w) { fs::create_symlink(w / kOutside, w / "out/ICON0.PNG"); }, "PSCM.DAT",
       1, "--extract: out/ICON0.PNG is a symbolic link, which --extract never replaces"},
      {"a link at PIC1.PNG leaves ICON0.PNG unwritten too",
       [](const fs::path& w) { fs::create_symlink(w / kOutside, w / "out/PIC1.PNG"); }, "PSCM.DAT",
       1, "--extract: out/PIC1.PNG is a symbolic link, which --extract never replaces"},
      {"a link at the old temporary name is left alone",
       [](const fs::path& w) { fs::create_symlink(w / kOutside, w / "out/ICON0.PNG.tmp"); },
       "PSCM.DAT", 0, ""},
      {"a FIFO at ICON0.PNG is not waited on", [](const fs::path& w) { Fifo(w / "out/ICON0.PNG"); },
       "PSCM.DAT", 1, "--extract: out/ICON0.PNG is a FIFO, which --extract never replaces"},
      {"a device at PIC1.PNG", [](const fs::path& w) { NullDevice(w / "out/PIC1.PNG"); },
       "PSCM.DAT", 1, "--extract: out/PIC1.PNG is a device, which --extract never replaces", true},
      {"a folder at ICON0.PNG",
       [](const fs::path& w) { fs::create_directory(w / "out/ICON0.PNG"); }, "PSCM.DAT", 1,
       "--extract: out/ICON0.PNG is a folder, which --extract never replaces"},
      {"older pictures are replaced whole",
       [](const fs::path& w) {
         WriteHostFile(w / "out/ICON0.PNG", "old");
         WriteHostFile(w / "out/PIC1.PNG", "old");
       },
       "PSCM.DAT", 0, ""},
      {"a sparse 3 GB PSCM.DAT is too large, unread",
       [](const fs::path& w) { MakeSparse(w / "huge.dat", kThreeGigabytes); }, "huge.dat", 2,
       "--pscm: huge.dat: too large: 3221225472 bytes, at most 2097152 are read"},
      {"a folder as FILE", [](const fs::path& w) { fs::create_directory(w / "folder"); }, "folder",
       2, "--pscm: folder: a folder, not a regular file"},
      {"a FIFO as FILE is not waited on", [](const fs::path& w) { Fifo(w / "fifo.dat"); },
       "fifo.dat", 2, "--pscm: fifo.dat: a FIFO, not a regular file"},
      {"a device as FILE is not read", [](const fs::path&) {}, "/dev/zero", 2,
       "--pscm: /dev/zero: a device, not a regular file"},
      {"a link as FILE is not followed",
       [](const fs::path& w) { fs::create_symlink(w / "PSCM.DAT", w / "link.dat"); }, "link.dat", 2,
       "--pscm: link.dat: a symbolic link, not a regular file"},
  };
}

TEST(PscmHostile, EachFileOrPlaceIsRefusedWithOneLineOrGivesWholePictures) {
  for (const PscmHostileCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    if (c.makesDevice && geteuid() != 0) continue;
    test_support::TempDir work;
    MakeWork(work.path());
    c.make(work.path());
    const std::map<std::string, std::string> before = Snapshot(work.path());
    const CommandResult result =
        RunShell(work.path(), std::string(kAllocationCap) + "timeout 20 vistrel-sim --pscm " +
                                  ShellQuoted(c.file) + " --extract out");
    EXPECT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(ReadHostFile(work.path() / kOutside), "never read");
    std::map<std::string, std::string> after = Snapshot(work.path());
    if (c.status != 0) {
      EXPECT_EQ(result.err, "vistrel-sim: " + c.says + (c.status == 2 ? kSeeHelp : "") + "\n");
      EXPECT_EQ(after, before);
      continue;
    }
    EXPECT_EQ(result.err, "");
    const std::map<std::string, std::string> pictures = {{"out/ICON0.PNG", Icon()},
                                                         {"out/PIC1.PNG", Background()}};
    std::map<std::string, std::string> wanted = before;
    for (const auto& [name, bytes] : pictures) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(work.path() / name))) << name;
      EXPECT_EQ(ReadHostFile(work.path() / name), bytes) << name;
      after.erase(name);
      wanted.erase(name);
    }
    EXPECT_EQ(after, wanted);  // what was planted as it was, no temporary left
  }
}

// A file-size limit fails the background's write: the command says so, the
// older background stays, and no temporary file is left.
TEST(PscmHostile, APictureThatCannotBeWrittenWholeLeavesTheOlderOne) {
  test_support::TempDir work;
  MakeWork(work.path());
  WriteHostFile(work.path() / "out/PIC1.PNG", "old");
  const CommandResult result =
      RunShell(work.path(), "ulimit -f 8; vistrel-sim --pscm PSCM.DAT --extract out");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "vistrel-sim: --extract: cannot write out/PIC1.PNG: cannot write it: File too large\n");
  EXPECT_EQ(ReadHostFile(work.path() / "out/ICON0.PNG"), Icon());
  EXPECT_EQ(ReadHostFile(work.path() / "out/PIC1.PNG"), "old");
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(work.path() / "out"))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ICON0.PNG", "PIC1.PNG"}));
}

}  // namespace
}  // namespace desktop_test
