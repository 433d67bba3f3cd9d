// A device's free-bytes limit: writes take what fits, truncation and removal
// give bytes back.
#include <string>

#include "files_fixture.h"
#include "platform/errors.h"
#include "platform/io.h"

namespace files_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

// Boots a machine whose ms0 has ten bytes free, then fills, empties and renames files through the
// sceIo calls. Results are checked from up to three sides: the value a call returns, what
// FreeBytes reports and the bytes in the host file. SetUp boots anew for each test, so the count
// starts at ten every time.
class FreeBytesTest : public FilesFixture {
 protected:
  void SetUp() override {
    sim::Scenario scenario;
    scenario.ms0.freeBytes = 10;
    Boot(scenario);
  }
  // Opening an existing path with these flags must empty it; TruncationGivesBytesBack depends on
  // that.
  int32_t Create(const char* path) { return sceIoOpen(path, 0x0602, kIoAccessMode); }
};

TEST_F(FreeBytesTest, PartialWriteThenNoSpaceThenBytesBackAfterRemove) {
  int32_t fd = Create("ms0:/a.bin");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "0123456", 7), 7);
  EXPECT_EQ(machine->FreeBytes("ms0"), 3u);
  // Seven of ten bytes are used, so "789" lands and the count is short. The error comes only once
  // nothing fits.
  EXPECT_EQ(sceIoWrite(fd, "789abc", 6), 3);
  EXPECT_EQ(sceIoWrite(fd, "d", 1), kernel_error::kNoSpace);
  EXPECT_EQ(machine->FreeBytes("ms0"), 0u);
  // Overwriting inside the file needs no new room.
  EXPECT_EQ(sceIoLseek32(fd, 0, kIoSeekSet), 0);
  EXPECT_EQ(sceIoWrite(fd, "AB", 2), 2);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(ReadHostFile(Ms0("a.bin")), "AB23456789");

  EXPECT_EQ(sceIoRemove("ms0:/a.bin"), 0);
  EXPECT_EQ(machine->FreeBytes("ms0"), 10u);
  fd = Create("ms0:/b.bin");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "0123456789", 10), 10);
  EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(FreeBytesTest, TruncationGivesBytesBack) {
  int32_t fd = Create("ms0:/t.bin");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoWrite(fd, "12345678", 8), 8);
  EXPECT_EQ(sceIoClose(fd), 0);
  // The eight bytes must return at this open, before any write; otherwise two would be free.
  fd = Create("ms0:/t.bin");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(machine->FreeBytes("ms0"), 10u);
  EXPECT_EQ(sceIoClose(fd), 0);
}

TEST_F(FreeBytesTest, AHoleSeekedPastTheEndCounts) {
  int32_t fd = Create("ms0:/h.bin");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoLseek(fd, 8, kIoSeekSet), 8);
  // The file is empty, so the hole takes bytes 0 to 7 and leaves room for "xy" only.
  EXPECT_EQ(sceIoWrite(fd, "xyz", 3), 2);
  EXPECT_EQ(sceIoLseek(fd, 20, kIoSeekSet), 20);
  // Filling the hole from 10 to 20 would already exceed the limit, so the file stays at ten bytes.
  EXPECT_EQ(sceIoWrite(fd, "x", 1), kernel_error::kNoSpace);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(ReadHostFile(Ms0("h.bin")).size(), 10u);
}

// FAT renames onto no file: both stay as they were, and so do the free bytes.
TEST_F(FreeBytesTest, RenameOntoAFileIsRefusedAndChangesNothing) {
  for (const char* path : {"ms0:/x", "ms0:/y"}) {
    int32_t fd = Create(path);
    ASSERT_GE(fd, 0);
    // Index 5 is the letter after "ms0:/", so each file holds its own name four times, and 10 - 2
    // * 4 leaves 2.
    const std::string bytes(4, path[5]);
    EXPECT_EQ(sceIoWrite(fd, bytes.data(), 4), 4);
    EXPECT_EQ(sceIoClose(fd), 0);
  }
  EXPECT_EQ(machine->FreeBytes("ms0"), 2u);
  EXPECT_EQ(sceIoRename("ms0:/x", "ms0:/y"), kernel_error::kFileExists);
  EXPECT_EQ(machine->FreeBytes("ms0"), 2u);
  EXPECT_EQ(ReadHostFile(Ms0("x")), "xxxx");
  EXPECT_EQ(ReadHostFile(Ms0("y")), "yyyy");
}

TEST_F(FreeBytesTest, FilesPresentAtBootAndOtherDevicesDoNotCount) {
  EXPECT_FALSE(machine->FreeBytes("disc0").has_value());
  EXPECT_FALSE(machine->FreeBytes("nope").has_value());
  EXPECT_EQ(machine->FreeBytes("ms0:"), 10u);
  // A hundred bytes, ten times the ms0 limit, put straight into the host folder.
  WriteHostFile(dir.path() / "disc0" / "big.bin", std::string(100, 'x'));
  int32_t fd = sceIoOpen("disc0:/big.bin", kIoReadOnly, kIoAccessMode);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(sceIoClose(fd), 0);
  EXPECT_EQ(machine->FreeBytes("ms0"), 10u);
}

}  // namespace
}  // namespace files_test
