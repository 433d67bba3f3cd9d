// The file services from a host thread: flags, codes, seeks, folders and the
// Memory Stick cache command.
#include "sim/storage/files.h"

#include <cstring>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "sim/state/machine_state.h"

namespace files_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

class FilesTest : public FilesFixture {
 protected:
  void SetUp() override { Boot(); }
};

// One row of the open table. The file starts out absent or holding "old", is opened once with the
// flags, and is then checked on the host. A handle's number is not known beforehand, so an
// expected 0 accepts any result that is not negative.
struct OpenCase {
  const char* name;
  int32_t flags;
  bool exists;
  int32_t expected;          // 0: a handle
  const char* contentAfter;  // host file after open and close; null: absent
};

TEST_F(FilesTest, OpenFlagsAndCodes) {
  // 0x0602 is write-only, create and truncate; 0x0A03 is read-write, create and exclusive. The
  // exclusive open of an existing file must fail and leave "old" in place, and create without an
  // access mode must fail without making the file.
  const OpenCase cases[] = {
      {"read existing", 0x0001, true, 0, "old"},
      {"read missing", 0x0001, false, kernel_error::kNotFound, nullptr},
      {"create and truncate existing", 0x0602, true, 0, ""},
      {"create missing", 0x0602, false, 0, ""},
      {"exclusive missing", 0x0A03, false, 0, ""},
      {"exclusive existing", 0x0A03, true, kernel_error::kFileExists, "old"},
      {"write without create, missing", kIoWriteOnly, false, kernel_error::kNotFound, nullptr},
      {"no access mode", kIoCreate, false, kernel_error::kInvalidArgument, nullptr},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the row before left behind; removing a file that is not there is no error here.
    std::filesystem::remove(Ms0("f.bin"));
    if (c.exists) WriteHostFile(Ms0("f.bin"), "old");
    int32_t fd = sceIoOpen("ms0:/f.bin", c.flags, kIoAccessMode);
    if (c.expected == 0) {
      ASSERT_GE(fd, 0);
      EXPECT_EQ(sceIoClose(fd), 0);
    } else {
      EXPECT_EQ(fd, c.expected);
    }
    // Null means no file at all, while "" means a file of no bytes, so the two cases need separate
    // checks.
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(Ms0("f.bin")));
    } else {
      EXPECT_EQ(ReadHostFile(Ms0("f.bin")), c.contentAfter);
    }
  }
}

TEST_F(FilesTest, WriteThenReadBack) {
  // No PSP folder exists, so ".." has to be resolved in the path's text, giving ms0:/a.txt. A host
  // lookup of PSP would fail first.
  int32_t fd = sceIoOpen("ms0:/PSP/../a.txt", 0x0602, kIoAccessMode);
  ASSERT_GE(fd, 0);
  // The newline counts as one byte, 5 + 1 + 5 = 11, and must reach the host file unchanged.
  EXPECT_EQ(sceIoWrite(fd, "hello\nworld", 11), 11);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(ReadHostFile(Ms0("a.txt")), "hello\nworld");

  fd = sceIoOpen("ms0:a.txt", kIoReadOnly, kIoAccessMode);  // no slash after the device
  ASSERT_GE(fd, 0);
  char buffer[32] = {};
  EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "hello\nworld");
  // At the end of the file a read gives 0, not an error code.
  EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 0);
  EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(FilesTest, ReadOnlyHandleRefusesWrites) {
  WriteHostFile(Ms0("r.txt"), "keep");
  int32_t fd = sceIoOpen("ms0:/r.txt", kIoReadOnly, kIoAccessMode);
  ASSERT_GE(fd, 0);
  // Only the sign of the result is fixed here, not which code it is.
  EXPECT_LT(sceIoWrite(fd, "x", 1), 0);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(ReadHostFile(Ms0("r.txt")), "keep");
}

TEST_F(FilesTest, BadHandles) {
  int32_t fd = sceIoOpen("ms0:/h.txt", 0x0602, kIoAccessMode);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(sceIoClose(fd), 0);
  char byte = 0;
  // A handle already closed, a negative one and one not given out. Nothing is opened between the
  // close and this loop, so the closed number cannot have been handed out again.
  for (int32_t handle : {fd, -1, 999}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(sceIoClose(handle), kernel_error::kBadHandle);
    EXPECT_EQ(sceIoRead(handle, &byte, 1), kernel_error::kBadHandle);
    EXPECT_EQ(sceIoWrite(handle, &byte, 1), kernel_error::kBadHandle);
    EXPECT_EQ(sceIoLseek(handle, 0, kIoSeekSet), kernel_error::kBadHandle);
    EXPECT_EQ(sceIoLseek32(handle, 0, kIoSeekSet), kernel_error::kBadHandle);
    EXPECT_EQ(sceIoDclose(handle), kernel_error::kBadHandle);
  }
  // A folder handle is not a file handle, nor the other way round.
  int32_t folder = sceIoDopen("ms0:/");
  ASSERT_GE(folder, 0);
  EXPECT_EQ(sceIoRead(folder, &byte, 1), kernel_error::kBadHandle);
  // The wrong kind of close must leave the folder open, or the sceIoDclose after it would not
  // succeed.
  EXPECT_EQ(sceIoClose(folder), kernel_error::kBadHandle);
  EXPECT_EQ(sceIoDclose(folder), 0);
}

TEST_F(FilesTest, OpenHandlesCountsFilesAndFolders) {
  const sim::FileSystem& files = *machine->state().files;
  int32_t a = sceIoOpen("ms0:/a", 0x0602, kIoAccessMode);
  int32_t b = sceIoDopen("ms0:/");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Files and folders draw on one set of numbers, so two open handles differ even when their kinds
  // do.
  EXPECT_NE(a, b);
  EXPECT_EQ(files.OpenHandles(), 2);
  // A failed open must not leave a handle counted; a leak here would make the total 3.
  EXPECT_LT(sceIoOpen("ms0:/missing", kIoReadOnly, kIoAccessMode), 0);
  EXPECT_EQ(files.OpenHandles(), 2);
  EXPECT_EQ(sceIoClose(a), 0);
  EXPECT_EQ(sceIoDclose(b), 0);
  EXPECT_EQ(files.OpenHandles(), 0);
}

TEST_F(FilesTest, Seeks) {
  // Each byte is the digit of its own offset, so the character read tells the position.
  WriteHostFile(Ms0("s.bin"), "0123456789");
  int32_t fd = sceIoOpen("ms0:/s.bin", kIoReadOnly, kIoAccessMode);
  ASSERT_GE(fd, 0);
  char c = 0;
  EXPECT_EQ(sceIoLseek32(fd, 0, kIoSeekEnd), 10);
  // From the end 10 - 3 = 7. Then 2 is set outright, and one step on gives 3, where the read finds
  // '3' and moves to 4. Stepping back 4 from there lands on 0.
  EXPECT_EQ(sceIoLseek32(fd, -3, kIoSeekEnd), 7);
  EXPECT_EQ(sceIoLseek32(fd, 2, kIoSeekSet), 2);
  EXPECT_EQ(sceIoLseek32(fd, 1, kIoSeekCurrent), 3);
  ASSERT_EQ(sceIoRead(fd, &c, 1), 1);
  EXPECT_EQ(c, '3');
  // The line reader steps back by a 64-bit offset from the current position.
  EXPECT_EQ(sceIoLseek(fd, -4, kIoSeekCurrent), 0);
  EXPECT_EQ(sceIoLseek(fd, 5, kIoSeekSet), 5);
  EXPECT_EQ(sceIoLseek(fd, -1, kIoSeekEnd), 9);
  // The position is 9, so this would be -11: a place before the start is refused. The call after
  // it fails for its unknown seek mode.
  EXPECT_EQ(sceIoLseek(fd, -20, kIoSeekCurrent), kernel_error::kInvalidArgument);
  EXPECT_EQ(sceIoLseek(fd, 0, 7), kernel_error::kInvalidArgument);
  // A position past what 32 bits carry is refused and the position kept.
  EXPECT_EQ(sceIoLseek32(fd, 3, kIoSeekSet), 3);
  // A position far past the end of this 10-byte file is allowed, and the 64-bit call can return
  // it. The 32-bit call cannot, so it must fail rather than give a cut-off value, which here would
  // be 0.
  EXPECT_EQ(sceIoLseek(fd, int64_t{1} << 32, kIoSeekSet), int64_t{1} << 32);
  EXPECT_EQ(sceIoLseek32(fd, 0, kIoSeekCurrent), kernel_error::kInvalidArgument);
  EXPECT_EQ(sceIoLseek(fd, 0, kIoSeekCurrent), int64_t{1} << 32);
  EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(FilesTest, Folders) {
  EXPECT_EQ(sceIoMkdir("ms0:/PSP", kIoAccessMode), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Ms0("PSP")));
  EXPECT_EQ(sceIoMkdir("ms0:/PSP", kIoAccessMode), kernel_error::kFileExists);
  // SCREENSHOT is missing and is not made on the way: a folder's parent must exist before it, so
  // callers make one level at a time.
  EXPECT_EQ(sceIoMkdir("ms0:/PSP/SCREENSHOT/XMB", kIoAccessMode), kernel_error::kNotFound);
  EXPECT_LT(sceIoDopen("ms0:/PSP/SCREENSHOT"), 0);
  WriteHostFile(Ms0("plain"), "x");
  EXPECT_LT(sceIoDopen("ms0:/plain"), 0);
  // A folder cannot be opened as a file, just as the plain file above cannot be opened as a
  // folder.
  EXPECT_LT(sceIoOpen("ms0:/PSP", kIoReadOnly, kIoAccessMode), 0);
  int32_t fd = sceIoDopen("ms0:/PSP");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoDclose(fd), 0);
  EXPECT_EQ(sceIoDclose(fd), kernel_error::kBadHandle);
}

// A listing gives the folder's files and folders as it was opened, in byte
// order, each once; one removed meanwhile is left out.
TEST_F(FilesTest, FolderListingGivesEachEntryOnce) {
  WriteHostFile(Ms0("list/b.png"), "12345");
  WriteHostFile(Ms0("list/a.png.tmp"), "1");
  WriteHostFile(Ms0("list/c.png"), "");
  std::filesystem::create_directories(Ms0("list/sub"));
  const int32_t fd = sceIoDopen("ms0:/list");
  ASSERT_GE(fd, 0);
  // Removed after the listing was opened but before the first entry is read. A listing that kept
  // its names without looking again would still give "c.png:0".
  EXPECT_EQ(sceIoRemove("ms0:/list/c.png"), 0);
  std::vector<std::string> seen;
  IoDirent entry{};
  // The loop ends on 0 and on an error alike, so the extra read after it shows that it was the
  // end, and that the end stays 0 when asked again.
  while (sceIoDread(fd, &entry) > 0) {
    // Files are noted with their size, as in "b.png:5", and folders with a slash, so one
    // comparison covers order, kind and size. The expected list also rules out entries for "." and
    // "..".
    const bool folder = (entry.stat.mode & kIoModeFolder) != 0;
    seen.push_back(std::string(entry.name) +
                   (folder ? "/" : ":" + std::to_string(entry.stat.size)));
  }
  EXPECT_EQ(sceIoDread(fd, &entry), 0);
  EXPECT_EQ(sceIoDclose(fd), 0);
  EXPECT_EQ(sceIoDread(fd, &entry), kernel_error::kBadHandle);
  EXPECT_EQ(seen, (std::vector<std::string>{"a.png.tmp:1", "b.png:5", "sub/"}));
}

TEST_F(FilesTest, RemoveAndRename) {
  WriteHostFile(Ms0("old.ini"), "new contents");
  WriteHostFile(Ms0("keep.ini"), "x");
  EXPECT_EQ(sceIoRemove("ms0:/missing"), kernel_error::kNotFound);
  EXPECT_EQ(sceIoRename("ms0:/old.ini", "ms0:/new.ini"), 0);
  EXPECT_EQ(ReadHostFile(Ms0("new.ini")), "new contents");
  EXPECT_FALSE(std::filesystem::exists(Ms0("old.ini")));
  EXPECT_EQ(sceIoRename("ms0:/missing", "ms0:/other"), kernel_error::kNotFound);
  // A rename cannot move a file to another device, and the refused attempt must leave the source
  // where it was.
  EXPECT_LT(sceIoRename("ms0:/keep.ini", "disc0:/keep.ini"), 0);
  EXPECT_TRUE(std::filesystem::exists(Ms0("keep.ini")));
  EXPECT_EQ(sceIoRemove("ms0:/new.ini"), 0);
  EXPECT_FALSE(std::filesystem::exists(Ms0("new.ini")));
}

TEST_F(FilesTest, MissingDevices) {
  // ef0 has no folder in this scenario; "xy0" is no device at all.
  for (const char* path : {"ef0:/PSP/x.png", "xy0:/x", "/no/device", "ms0"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kNoDevice);
    EXPECT_EQ(sceIoMkdir(path, kIoAccessMode), kernel_error::kNoDevice);
    EXPECT_EQ(sceIoDopen(path), kernel_error::kNoDevice);
    EXPECT_EQ(sceIoRemove(path), kernel_error::kNoDevice);
  }
  EXPECT_FALSE(machine->HostPath("ef0:/x").has_value());
  // Neither PSP nor x.png exists on the host: the path is worked out all the same, so a caller
  // cannot take it as proof of a file.
  EXPECT_EQ(machine->HostPath("ms0:/PSP/x.png"), dir.path() / "ms0" / "PSP" / "x.png");
}

TEST_F(FilesTest, ClearCacheCommand) {
  // An accepted command shows in two ways: the result is 0 and the machine's count goes from 0 to
  // 1.
  EXPECT_EQ(sceIoDevctl("fatms0:", kFatMsClearCache, nullptr, 0, nullptr, 0), 0);
  EXPECT_EQ(machine->CacheClears(), 1u);
  char buffer[4] = {};
  // The three refusals differ from the accepted call in one respect each: the command number, the
  // device, or input data that the command does not take.
  EXPECT_EQ(sceIoDevctl("fatms0:", 0x1234, nullptr, 0, nullptr, 0), kernel_error::kUnsupported);
  EXPECT_EQ(sceIoDevctl("fatef0:", kFatMsClearCache, nullptr, 0, nullptr, 0),
            kernel_error::kUnsupported);
  EXPECT_EQ(sceIoDevctl("fatms0:", kFatMsClearCache, buffer, 4, nullptr, 0),
            kernel_error::kUnsupported);
  // Still 1, so none of the refused calls was counted as a clear.
  EXPECT_EQ(machine->CacheClears(), 1u);
}

}  // namespace
}  // namespace files_test
