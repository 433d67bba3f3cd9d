// The devices behave as the handheld's FAT and disc do, whatever the host
// folder beneath them allows: letter case, names, codes, modes, read-only disc.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>

#include "files_fixture.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/stream.h"
#include "platform/system.h"
#include "sim/storage/host_errors.h"

namespace files_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

constexpr int32_t kCreate = 0x0602;     // write-only, create, truncate
constexpr int32_t kExclusive = 0x0A03;  // read-write, create, exclusive

// Every file below a host folder with its bytes, folders marked by a slash.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root) {
  // The map sorts by name, so two snapshots compare equal whatever order the host lists its
  // entries in.
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    // The slash gives empty folders an entry of their own and keeps a folder distinct from a file
    // of the same name.
    entries[entry.is_directory() ? name + "/" : name] =
        entry.is_directory() ? "" : ReadHostFile(entry.path());
  }
  return entries;
}

class FatRulesTest : public FilesFixture {
 protected:
  void SetUp() override { Boot(); }
};

TEST_F(FatRulesTest, NamesIgnoreLetterCaseAndKeepTheirOwn) {
  WriteHostFile(Ms0("psp/screenshot/Old.png"), "old");
  // The plugin's own calls on a stick whose folders were made in lower case.
  EXPECT_EQ(sceIoMkdir("ms0:/PSP/SCREENSHOT", kIoAccessMode), kernel_error::kFileExists);
  // Only XMB is new. PSP and SCREENSHOT must resolve to the lower-case folders already there,
  // while XMB is stored in the case it was asked for.
  EXPECT_EQ(sceIoMkdir("ms0:/PSP/SCREENSHOT/XMB", kIoAccessMode), 0);
  int32_t fd = sceIoOpen("ms0:/PSP/SCREENSHOT/XMB/Shot.PNG", kCreate, kIoAccessMode);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "png", 3), 3);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(ReadHostFile(Ms0("psp/screenshot/XMB/Shot.PNG")), "png");
  // The host path carries the names as stored, not as spelled in the request, so a caller can open
  // it on a host that minds letter case.
  EXPECT_EQ(machine->HostPath("ms0:/Psp/ScreenShot/xmb/shot.png"),
            Ms0("psp/screenshot/XMB/Shot.PNG"));

  const int32_t read = sceIoOpen("ms0:/PSP/SCREENSHOT/OLD.PNG", kIoReadOnly, kIoAccessMode);
  EXPECT_GE(read, 0);
  EXPECT_EQ(sceIoClose(read), 0);
  // Exclusive create has to find Old.png despite the different case; otherwise a second file would
  // appear beside it.
  EXPECT_EQ(sceIoOpen("ms0:/psp/SCREENSHOT/old.png", kExclusive, kIoAccessMode),
            kernel_error::kFileExists);
  const int32_t folder = sceIoDopen("ms0:/PSP/ScreenShot");
  EXPECT_GE(folder, 0);
  EXPECT_EQ(sceIoDclose(folder), 0);

  // Renaming a file onto its own name in another case takes the new case.
  EXPECT_EQ(sceIoRename("ms0:/psp/screenshot/old.png", "ms0:/psp/screenshot/OLD.png"), 0);
  EXPECT_EQ(sceIoRemove("ms0:/PSP/SCREENSHOT/xmb/SHOT.png"), 0);
  // The whole tree is compared, so a stray PSP folder next to psp would show, as would a leftover
  // Old.png or Shot.PNG. XMB stays, now empty.
  EXPECT_EQ(Snapshot(Ms0("")),
            (std::map<std::string, std::string>{{"psp/", ""},
                                                {"psp/screenshot/", ""},
                                                {"psp/screenshot/OLD.png", "old"},
                                                {"psp/screenshot/XMB/", ""}}));
}

TEST_F(FatRulesTest, AnExactNameWinsOverOneInAnotherCase) {
  // Both files can exist only where the host folder tells letter case apart.
  WriteHostFile(Ms0("a.txt"), "lower");
  WriteHostFile(Ms0("A.txt"), "upper");
  char buffer[8] = {};
  // A.TXT matches neither name exactly and both without regard to case. The expected choice is
  // A.txt, the first in byte order: 'A' is 0x41, 'a' is 0x61.
  for (const auto& [path, expected] :
       {std::pair{"ms0:/a.txt", "lower"}, {"ms0:/A.txt", "upper"}, {"ms0:/A.TXT", "upper"}}) {
    SCOPED_TRACE(path);
    const int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
    ASSERT_GE(fd, 0);
    // The buffer is not cleared between rounds, so the string is cut to the count the read
    // returned.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(sceIoRead(fd, buffer, sizeof buffer))),
              expected);
    EXPECT_EQ(sceIoClose(fd), 0);
  }
}

TEST_F(FatRulesTest, NamesFatCannotHoldAreRefusedAndNeverMade) {
  // The slash is absent because it separates names. With ":" the path becomes "ms0:/a:b", which
  // must be split at its first colon to find the device.
  for (const std::string bad : {"\\", ":", "*", "?", "\"", "<", ">", "|", "\x01", "\x1f", "\t"}) {
    const std::string name = "a" + bad + "b";
    // The printed form escapes control characters, which would otherwise garble the trace.
    SCOPED_TRACE(testing::PrintToString(name));
    const std::string file = "ms0:/" + name;
    const std::string inFolder = "ms0:/" + name + "/x.png";
    EXPECT_EQ(sceIoOpen(file.c_str(), kCreate, kIoAccessMode), kernel_error::kInvalidArgument);
    // The bad name is now a folder that does not exist. Invalid argument, not "not found", means
    // names are checked before the lookup; the rename below shows the same with its missing
    // source.
    EXPECT_EQ(sceIoOpen(inFolder.c_str(), kCreate, kIoAccessMode), kernel_error::kInvalidArgument);
    EXPECT_EQ(sceIoMkdir(file.c_str(), kIoAccessMode), kernel_error::kInvalidArgument);
    EXPECT_EQ(sceIoRename("ms0:/any", file.c_str()), kernel_error::kInvalidArgument);
    EXPECT_EQ(OpenDeviceStream(file.c_str(), "wb"), nullptr);
  }
  EXPECT_TRUE(std::filesystem::is_empty(Ms0("")));
  // What FAT allows and the host might trip on is fine.
  for (const char* good : {"ms0:/a b", "ms0:/[x]+;=,", "ms0:/caf\xc3\xa9", "ms0:/.hidden"}) {
    SCOPED_TRACE(good);
    const int32_t fd = sceIoOpen(good, kCreate, kIoAccessMode);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(sceIoClose(fd), 0);
  }
}

TEST(HostErrors, BecomeTheHandheldsCodes) {
  struct Case {
    int host;
    int32_t kernel;
  };
  // Two host errors fold into kNoSpace, so the way back cannot restore each errno. ELOOP is what a
  // host open gives when told not to follow a link, hence access denied. EHWPOISON stands for
  // errors without a code of their own, and 0 for a failure that set no errno; both become
  // kIoError.
  const Case cases[] = {
      {ENOENT, kernel_error::kNotFound},          {EEXIST, kernel_error::kFileExists},
      {ENOSPC, kernel_error::kNoSpace},           {EDQUOT, kernel_error::kNoSpace},
      {ENAMETOOLONG, kernel_error::kNameTooLong}, {ENOTEMPTY, kernel_error::kNotEmpty},
      {EROFS, kernel_error::kReadOnly},           {ELOOP, kernel_error::kAccessDenied},
      {EHWPOISON, kernel_error::kIoError},        {0, kernel_error::kIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(sim::KernelCodeOfErrno(c.host), c.kernel);
  }
  // And back, for the C library's streams.
  EXPECT_EQ(sim::HostErrnoOfCode(kernel_error::kNameTooLong), ENAMETOOLONG);
  EXPECT_EQ(sim::HostErrnoOfCode(kernel_error::kNotFound), ENOENT);
  EXPECT_EQ(sim::HostErrnoOfCode(kernel_error::kBadHandle), EBADF);
  // A code with no errno listed for it falls back to EIO, as unlisted host errors fall back to
  // kIoError.
  EXPECT_EQ(sim::HostErrnoOfCode(kernel_error::kNoMemory), EIO);
}

TEST_F(FatRulesTest, AHostErrorReachesTheCallerAsTheHandheldsCode) {
  // Common host file systems limit a name to 255 bytes, so 300 is too long for them.
  const std::string tooLong = "ms0:/" + std::string(300, 'n');
  EXPECT_EQ(sceIoOpen(tooLong.c_str(), kCreate, kIoAccessMode), kernel_error::kNameTooLong);
  EXPECT_EQ(sceIoMkdir(tooLong.c_str(), kIoAccessMode), kernel_error::kNameTooLong);
  // Cleared first, so the value checked below must come from the stream call and not from the two
  // failures before it.
  errno = 0;
  EXPECT_EQ(OpenDeviceStream(tooLong.c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST_F(FatRulesTest, FilesAndFoldersAreMadeWithoutExecuteBits) {
  // The mask takes write from the group and everything from others: 0777 becomes 0750 for the
  // folder, 0666 becomes 0640 for the files. The folder keeps its execute bits, without which it
  // could not be entered.
  const mode_t before = umask(027);
  EXPECT_EQ(sceIoMkdir("ms0:/PSP", kIoAccessMode), 0);
  const int32_t fd = sceIoOpen("ms0:/PSP/shot.png", kCreate, kIoAccessMode);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoClose(fd), 0);
  std::FILE* stream = OpenDeviceStream("ms0:/PSP/stream.png", "wb");
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::fclose(stream), 0);
  // The mask belongs to the whole process, so it is put back before the checks below, which may
  // leave the test early.
  umask(before);
  struct Case {
    const char* name;
    mode_t mode;
  };
  for (const Case& c :
       {Case{"PSP", 0750}, Case{"PSP/shot.png", 0640}, Case{"PSP/stream.png", 0640}}) {
    SCOPED_TRACE(c.name);
    struct stat info;
    ASSERT_EQ(stat(Ms0(c.name).c_str(), &info), 0);
    // Drops the file type bits and keeps the permissions together with the set-id and sticky bits.
    EXPECT_EQ(info.st_mode & 07777, c.mode);
  }
}

TEST_F(FatRulesTest, InternalStorageExistsOnlyOnThePspGo) {
  for (int32_t model = 0; model <= 8; ++model) {
    SCOPED_TRACE(model);
    // SetUp has already booted a machine. It and each later one is ended before the next starts on
    // the same folders.
    machine.reset();
    sim::Scenario scenario;
    scenario.model = model;
    // The folder is supplied for each model, so a refusal comes from the model number and not from
    // a missing root.
    scenario.ef0.root = dir.Sub("ef0");
    Boot(scenario);
    const int32_t fd = sceIoOpen("ef0:/x.png", kCreate, kIoAccessMode);
    if (model == kModelPspGo) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(sceIoClose(fd), 0);
      // Leaves the folder empty again for the check at the end of the round, which the other
      // models must pass without having made anything.
      EXPECT_EQ(sceIoRemove("ef0:/x.png"), 0);
    } else {
      EXPECT_EQ(fd, kernel_error::kNoDevice);
      EXPECT_EQ(sceIoMkdir("ef0:/PSP", kIoAccessMode), kernel_error::kNoDevice);
      EXPECT_FALSE(machine->HostPath("ef0:/x.png").has_value());
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "ef0"));
  }
}

TEST_F(FatRulesTest, TheDiscIsNeverWritten) {
  WriteHostFile(dir.path() / "disc0/UMD_DATA.BIN", "ABCD-12345|");
  WriteHostFile(dir.path() / "disc0/PSP_GAME/PARAM.SFO", "sfo");
  const auto before = Snapshot(dir.path() / "disc0");
  struct Case {
    const char* name;
    int32_t result;
  };
  // The calls run here, in order, while the array is filled; the loop below only compares their
  // results. Read-only opens with append or create are refused too, and new.bin gives kReadOnly
  // although it does not exist.
  const Case cases[] = {
      {"create", sceIoOpen("disc0:/new.bin", kCreate, kIoAccessMode)},
      {"truncate", sceIoOpen("disc0:/UMD_DATA.BIN", kCreate, kIoAccessMode)},
      {"exclusive", sceIoOpen("disc0:/new.bin", kExclusive, kIoAccessMode)},
      {"write only", sceIoOpen("disc0:/UMD_DATA.BIN", kIoWriteOnly, kIoAccessMode)},
      {"read and write", sceIoOpen("disc0:/UMD_DATA.BIN", kIoReadWrite, kIoAccessMode)},
      {"append", sceIoOpen("disc0:/UMD_DATA.BIN", kIoReadOnly | kIoAppend, kIoAccessMode)},
      {"read with create", sceIoOpen("disc0:/new.bin", kIoReadOnly | kIoCreate, kIoAccessMode)},
      {"mkdir", sceIoMkdir("disc0:/seplugins", kIoAccessMode)},
      {"remove", sceIoRemove("disc0:/UMD_DATA.BIN")},
      {"rename", sceIoRename("disc0:/PSP_GAME/PARAM.SFO", "disc0:/PARAM.SFO")},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, kernel_error::kReadOnly) << c.name;
  EXPECT_EQ(OpenDeviceStream("disc0:/seplugins/Vistrel-png.ini", "wb"), nullptr);
  // Names and bytes must both match, so a truncated file would show as well as a new or a moved
  // one.
  EXPECT_EQ(Snapshot(dir.path() / "disc0"), before);
  // Reading is what a disc is for.
  const int32_t fd = sceIoOpen("disc0:/umd_data.bin", kIoReadOnly, kIoAccessMode);
  // The lower-case path must find UMD_DATA.BIN, as the disc ignores letter case too. Its text is 4
  // + 1 + 5 + 1 = 11 bytes, short of the 16 asked for.
  char buffer[16] = {};
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 11);
  EXPECT_EQ(sceIoClose(fd), 0);
}

}  // namespace
}  // namespace files_test
