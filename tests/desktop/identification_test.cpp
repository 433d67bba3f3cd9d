// Folders named after the title through the desktop command: the disc
// identifier, the title hash of the launched PBP, and a loader whose disc
// image is mounted after its menu.
#include <gtest/gtest.h>

#include "pbp_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr const char* kEboot = "ms0:/PSP/GAME/abc/EBOOT.PBP";

class Identification : public testing::Test {
 protected:
  void SetUp() override {
    test_support::WriteHostFile(work.path() / "disc" / "UMD_DATA.BIN", "ABCD-12345|0001|G");
    test_support::WriteHostFile(work.path() / "ms0" / "PSP" / "GAME" / "abc" / "EBOOT.PBP",
                                test_support::SdkPbp("abc"));
  }

  std::vector<std::string> Folders(const nlohmann::json& report) const {
    std::vector<std::string> folders;
    for (const nlohmann::json& shot : report["shots"]) folders.push_back(shot["folder"]);
    return folders;
  }

  test_support::TempDir work;
};

TEST_F(Identification, BootFromUmdLandsInTheDiscIdentifier) {
  const nlohmann::json report =
      RunSimJson(work.path(), {"--app", "game", "--boot", "umd", "--disc", "disc"});
  EXPECT_EQ(Folders(report), std::vector<std::string>{"ms0:/PSP/SCREENSHOT/ABCD12345"});
  EXPECT_EQ(report["game_id"], "ABCD12345");
  EXPECT_EQ(report["launch_path"], "");
}

TEST_F(Identification, OwnPbpLandsInItsTitleHash) {
  const nlohmann::json report = RunSimJson(
      work.path(), {"--app", "game", "--launch-file", kEboot, "--start-module", "MyGame@0.5"});
  EXPECT_EQ(Folders(report), std::vector<std::string>{"ms0:/PSP/SCREENSHOT/PS52D34C03"});
  EXPECT_EQ(report["game_id"], "");
  EXPECT_EQ(report["launch_path"], kEboot);
}

// The loader's menu runs until 1.2 s: the shot before goes to the loader's
// own folder, the first after to the disc's, and both builds start a
// metadata thread.
TEST_F(Identification, LoaderMovesToTheDiscOnceItIsMounted) {
  const nlohmann::json report =
      RunSimJson(work.path(), {"--app", "game", "--launch-file", kEboot, "--start-module",
                               "ISO Loader Eboot@0.5", "--disc", "disc", "--disc-at", "1.2",
                               "--press", "NOTE@1", "--press", "NOTE@2", "--press", "NOTE@3"});
  EXPECT_EQ(Folders(report), (std::vector<std::string>{"ms0:/PSP/SCREENSHOT/PS52D34C03",
                                                       "ms0:/PSP/SCREENSHOT/ABCD12345",
                                                       "ms0:/PSP/SCREENSHOT/ABCD12345"}));
  EXPECT_EQ(report["pbp_threads"], 2);
  EXPECT_EQ(report["game_id"], "ABCD12345");
  EXPECT_EQ(report["launch_path"], "");
}

// The handheld's build on the MIPS processor has no inspection call: the
// report reads its identifier and launched file by symbol. A press of CROSS
// identifies the title without a capture.
TEST_F(Identification, MipsBuildReportsTheIdentifierToo) {
  const nlohmann::json umd = RunSimJson(
      work.path(),
      {"--cpu", "mips", "--app", "game", "--boot", "umd", "--disc", "disc", "--press", "CROSS@1"});
  EXPECT_EQ(umd["game_id"], "ABCD12345");
  const nlohmann::json own =
      RunSimJson(work.path(), {"--cpu", "mips", "--app", "game", "--launch-file", kEboot,
                               "--start-module", "MyGame@0.5", "--press", "CROSS@1"});
  EXPECT_EQ(own["launch_path"], kEboot);
}

TEST_F(Identification, HumanReportSaysTheIdentifierAndTheLaunchedFile) {
  const CommandResult result = RunSim(work.path(), {"--app", "game", "--launch-file", kEboot,
                                                    "--start-module", "MyGame@0.5", "--verbose"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("game id: \"\", launch path: \"" + std::string(kEboot) + "\""),
            std::string::npos)
      << result.out;
}

}  // namespace
}  // namespace desktop_test
