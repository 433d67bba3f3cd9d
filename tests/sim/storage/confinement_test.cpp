// No device path reaches outside its device's folder, by ".." or by a link;
// and since FAT has no links, no write goes through one, even inside.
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
    // The target folder lies beside the ms0 folder under the same temporary root. A ".." that got
    // through would therefore reach a real file and the open would succeed, instead of failing for
    // want of a target.
    outside = dir.Sub("outside");
    WriteHostFile(outside / "secret.txt", "secret");
    Boot();
  }
  // The target is stored in the link as given, so a relative one is resolved by the host from the
  // link's own folder and not from the working directory.
  void Link(const std::filesystem::path& target, const std::string& name) {
    ASSERT_EQ(symlink(target.c_str(), Ms0(name).c_str()), 0);
  }
  std::filesystem::path outside;
};

TEST_F(ConfinementTest, DotDotAboveTheRootIsRefused) {
  // PSP does not exist on the stick, yet its path must give access denied and not "not found". The
  // last path steps out and comes back into ms0; climbing above the root is enough to refuse it.
  for (const char* path : {"ms0:/../outside/secret.txt", "ms0:../outside/secret.txt",
                           "ms0:/PSP/../../outside/secret.txt", "ms0:/./../ms0/x"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
    // Write-only, create and truncate: had this open gone through, the secret would be emptied,
    // which the check after the loop would show.
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoRemove(path), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoMkdir(path, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoDopen(path), kernel_error::kAccessDenied);
    // There is no file "any", so this code comes back only if the destination is judged before the
    // source is looked up.
    EXPECT_EQ(sceIoRename("ms0:/any", path), kernel_error::kAccessDenied);
    EXPECT_FALSE(machine->HostPath(path).has_value());
  }
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
}

TEST_F(ConfinementTest, LinksLeadingOutAreRefused) {
  Link(outside, "out_dir");
  Link(outside / "secret.txt", "out_file");
  Link(outside / "new.txt", "dangling");  // would create a file outside
  // The dangling link and out_dir/new.txt both lead to a file that does not exist. Even the
  // read-only open must answer with access denied, since "not found" would mean the link had been
  // followed.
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
  // Nor is the link itself removed: it is no FAT entry.
  EXPECT_EQ(sceIoRemove("ms0:/out_file"), kernel_error::kAccessDenied);
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
}

TEST_F(ConfinementTest, LinksInsideAreFollowed) {
  WriteHostFile(Ms0("real/inner.txt"), "inner");
  // One link holds the host path that Ms0 gives, the other a path relative to its own folder, so
  // both forms of target are resolved.
  Link(Ms0("real"), "alias");
  Link("real/inner.txt", "relative");
  char buffer[8] = {};
  for (const char* path : {"ms0:/alias/inner.txt", "ms0:/relative"}) {
    SCOPED_TRACE(path);
    int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
    ASSERT_GE(fd, 0);
    // The read asks for 8 bytes and gets the 5 of "inner": a short count, not an error.
    EXPECT_EQ(sceIoRead(fd, buffer, sizeof buffer), 5);
    EXPECT_EQ(sceIoClose(fd), 0);
  }
}

// A shot's temporary file that is a link to the settings file would have
// the settings overwritten: every write refuses a link, wherever it leads.
TEST_F(ConfinementTest, LinksInsideAreNotWrittenThrough) {
  WriteHostFile(Ms0("real/inner.txt"), "inner");
  Link(Ms0("real"), "alias");
  Link("real/inner.txt", "relative");
  WriteHostFile(Ms0("other.txt"), "other");
  // The link stands in the middle of the path, at its end, and above a file that does not exist
  // yet.
  for (const char* path : {"ms0:/alias/inner.txt", "ms0:/relative", "ms0:/alias/new.txt"}) {
    SCOPED_TRACE(path);
    // Write access alone is enough for the refusal, with or without create, truncate or append.
    // For alias/new.txt the plain write-only open must still say access denied, though the file is
    // missing.
    for (int32_t flags : {kIoWriteOnly, kIoWriteOnly | kIoCreate | kIoTruncate,
                          kIoWriteOnly | kIoAppend, kIoReadWrite}) {
      EXPECT_EQ(sceIoOpen(path, flags, kIoAccessMode), kernel_error::kAccessDenied) << flags;
    }
    EXPECT_EQ(OpenDeviceStream(path, "wb"), nullptr);
    EXPECT_EQ(sceIoRemove(path), kernel_error::kAccessDenied);
    // The source is a real file, so the refusal can only concern the destination. The next call
    // tries the link as the source, because a rename also takes the old entry away.
    EXPECT_EQ(sceIoRename("ms0:/other.txt", path), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoRename(path, "ms0:/moved.txt"), kernel_error::kAccessDenied);
  }
  EXPECT_EQ(sceIoMkdir("ms0:/alias/sub", kIoAccessMode), kernel_error::kAccessDenied);
  EXPECT_EQ(ReadHostFile(Ms0("real/inner.txt")), "inner");
  EXPECT_EQ(ReadHostFile(Ms0("other.txt")), "other");
  // A rename onto "relative" would have replaced the link with a plain file and left inner.txt as
  // it was, so the content check alone would miss it.
  EXPECT_TRUE(std::filesystem::is_symlink(Ms0("relative")));
  EXPECT_FALSE(std::filesystem::exists(Ms0("real/sub")));
  EXPECT_FALSE(std::filesystem::exists(Ms0("real/new.txt")));
  EXPECT_FALSE(std::filesystem::exists(Ms0("moved.txt")));
}

TEST_F(ConfinementTest, HardLinksAndSpecialFilesAreRefused) {
  // A second name for a file outside: a shot through it would overwrite the secret.
  std::filesystem::create_directories(Ms0("PSP/SCREENSHOT/XMB"));
  // A hard link has no target to resolve: the path stays inside the device, and only the file's
  // link count of two sets it apart.
  ASSERT_EQ(link((outside / "secret.txt").c_str(), Ms0("PSP/SCREENSHOT/XMB/shot.png").c_str()), 0);
  // Opening a pipe for reading normally waits for a writer, so an open that got that far could
  // hang the test.
  ASSERT_EQ(mkfifo(Ms0("pipe").c_str(), 0600), 0);
  for (const char* path : {"ms0:/PSP/SCREENSHOT/XMB/shot.png", "ms0:/pipe"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(sceIoOpen(path, kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(sceIoOpen(path, 0x0602, kIoAccessMode), kernel_error::kAccessDenied);
    EXPECT_EQ(OpenDeviceStream(path, "wb"), nullptr);
  }
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
  // Nor is the second name removed or renamed over: FAT has no such file.
  WriteHostFile(Ms0("PSP/SCREENSHOT/XMB/new.png"), "new");
  EXPECT_EQ(sceIoRemove("ms0:/PSP/SCREENSHOT/XMB/shot.png"), kernel_error::kAccessDenied);
  EXPECT_EQ(sceIoRename("ms0:/PSP/SCREENSHOT/XMB/new.png", "ms0:/PSP/SCREENSHOT/XMB/shot.png"),
            kernel_error::kAccessDenied);
  EXPECT_EQ(ReadHostFile(outside / "secret.txt"), "secret");
  // Removing shot.png or renaming over it would leave the secret's bytes intact but drop the count
  // from 2 to 1.
  EXPECT_EQ(std::filesystem::hard_link_count(outside / "secret.txt"), 2u);
}

}  // namespace
}  // namespace files_test
