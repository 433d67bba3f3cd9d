// No device path reaches outside its device's folder, by ".." or by a link.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "files_fixture.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/stream.h"

namespace files_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

class ConfinementTest : public FilesFixture {
 protected:
  void SetUp() override {
    outside = dir.Sub("outside");
    WriteHostFile(outside / "secret.txt", "secret");
    Boot();
  }
  void Link(const std::filesystem::path& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Ms0(name).c_str()), 0);
  }
  std::filesystem::path outside;
};

TEST_F(ConfinementTest, DotDotAboveTheRootIsRefused) {
  for (const char* path : {"ms0:/../outside/secret.txt", "ms0:../outside/secret.txt",
                           "ms0:/PSP/../../outside/secret.txt", "ms0:/./../ms0/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoRemove(path), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoMkdir(path, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoDopen(path), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoRename("ms0:/any", path), kernel_error::kAccessDenied);
    EXPECT_FALSE(machine->HostPath(path).has_value());
  }
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
}

TEST_F(ConfinementTest, LinksLeadingOutAreRefused) {
  Link(outside, "out_dir");
  Link(outside / "secret.txt", "out_file");
  Link(outside / "new.txt", "dangling");  // would create a file outside
  for (const char* path :
       {"ms0:/out_dir/secret.txt", "ms0:/out_file", "ms0:/dangling", "ms0:/out_dir/new.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kAccessDenied);
  }
  EXPECT_EQ(sceIoMkdir("ms0:/out_dir/made", kIoAccessMode), kernel_error::kAccessDenied);
  EXPECT_EQ(sceIoDopen("ms0:/out_dir"), kernel_error::kAccessDenied);
  EXPECT_EQ(sceIoRemove("ms0:/out_dir/secret.txt"), kernel_error::kAccessDenied);
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
  EXPECT_FALSE(std::filesystem::exists(outside / "new.txt"));
  EXPECT_FALSE(std::filesystem::exists(outside / "made"));
  // Removing the link itself stays on the device: the target is untouched.
  EXPECT_EQ(sceIoRemove("ms0:/out_file"), 0);
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
}

TEST_F(ConfinementTest, LinksInsideAreFollowed) {
  WriteHostFile(Ms0("real/inner.txt"), "inner");
  Link(Ms0("real"), "alias");
  Link("real/inner.txt", "relative");
  char buffer[8] = {};
  for (const char* path : {"ms0:/alias/inner.txt", "ms0:/relative"}) {
    SCOPED_TRACE(path);
    int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 5);
    EXPECT_EQ(sceIoClose(fd), 0);
  }
  EXPECT_EQ(sceIoMkdir("ms0:/alias/sub", kIoAccessMode), 0);
  EXPECT_TRUE(std::filesystem::is_directory(Ms0("real/sub")));
}

TEST_F(ConfinementTest, HardLinksAndSpecialFilesAreRefused) {
  // A second name for a file outside: a shot through it would overwrite the secret.
  std::filesystem::create_directories(Ms0("PSP/SCREENSHOT/XMB"));
  ASSERT_EQ(link((outside / "secret.txt").c_str(), Ms0("PSP/SCREENSHOT/XMB/shot.png").c_str()), 0);
  ASSERT_EQ(mkfifo(Ms0("pipe").c_str(), 0600), 0);
  for (const char* path : {"ms0:/PSP/SCREENSHOT/XMB/shot.png", "ms0:/pipe"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(OpenDeviceStream(path, "wb"), nullptr);
  }
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
  // Removing the second name itself stays on the device.
  EXPECT_EQ(sceIoRemove("ms0:/PSP/SCREENSHOT/XMB/shot.png"), 0);
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
}

}  // namespace
}  // namespace files_test
