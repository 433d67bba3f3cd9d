// No shot is lost to another: runs in a row on one stick, one of them cut by
// switching the handheld off during an encode, leave every PNG whole and no
// temporary file; two shots in one second leave two files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShotFolder = "ms0/PSP/SCREENSHOT/XMB";

std::vector<fs::path> FilesBelow(const fs::path& root) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files.push_back(entry.path());
  return files;
}

nlohmann::json Play(const fs::path& work, const char* clock, std::vector<std::string> more) {
  std::vector<std::string> args = {"--clock", clock};
  args.insert(args.end(), more.begin(), more.end());
  return RunSimJson(work, args);
}

TEST(ShotsKept, PowerOffDuringAnEncodeLeavesNoHalfAfterTheNextShot) {
  test_support::TempDir work;
  Play(work.path(), "2026-12-26 09:29:00", {});
  // The default picture's quick encode runs from 1 s to about 1.47 s.
  const nlohmann::json cut = Play(work.path(), "2026-12-26 09:30:00", {"--power-off", "1.3"});
  EXPECT_EQ(cut["run_end"]["how"], "powered_off");
  EXPECT_EQ(cut["run_end"]["open_files"].size(), 1u) << cut["run_end"].dump();
  ASSERT_TRUE(fs::exists(work.path() / kShotFolder / "20261226093001.png.tmp"))
      << "the power-off cut no encode";
  // What the shot was when the power went: quick, its frame long put back.
  ASSERT_EQ(cut["shots"].size(), 1u);
  EXPECT_EQ(cut["shots"][0]["path_taken"], "quick");
  EXPECT_TRUE(cut["shots"][0]["frame_restored"].get<bool>());
  EXPECT_FALSE(cut["shots"][0]["kept"].get<bool>());

  const nlohmann::json next = Play(work.path(), "2026-12-26 09:31:00", {});
  ASSERT_EQ(next["shots"].size(), 1u);
  EXPECT_TRUE(next["shots"][0]["kept"].get<bool>());
  int pngs = 0;
  for (const fs::path& file : FilesBelow(work.path() / "ms0")) {
    EXPECT_NE(file.extension(), ".tmp") << file;
    if (file.extension() != ".png" || file.parent_path().filename() != "XMB") continue;
    ++pngs;
    EXPECT_TRUE(ReadPng(file).valid) << file;
  }
  EXPECT_EQ(pngs, 2);
}

// The default template names shots by the second; the combination held for
// a second shoots at every poll after an encode ends.
TEST(ShotsKept, TwoShotsInOneSecondLeaveTwoFiles) {
  test_support::TempDir work;
  const nlohmann::json report =
      Play(work.path(), "2026-12-26 09:30:00", {"--press", "NOTE@1:0.9", "--run-for", "3"});
  ASSERT_GE(report["shots"].size(), 2u) << report["shots"].dump();
  const std::vector<std::string> names = {"20261226093001.png", "20261226093001-2.png"};
  for (size_t i = 0; i < names.size(); ++i) {
    const nlohmann::json& shot = report["shots"][i];
    EXPECT_EQ(shot["path"], std::string("ms0:/PSP/SCREENSHOT/XMB/") + names[i]);
    EXPECT_TRUE(shot["kept"].get<bool>()) << i;
    EXPECT_FALSE(shot["replaced"].get<bool>()) << i;
    EXPECT_TRUE(ReadPng(work.path() / kShotFolder / names[i]).valid) << names[i];
  }
}

}  // namespace
}  // namespace desktop_test
