// A disc as a folder, an ISO image or a CSO image: the same run gives the
// same shots; a damaged image stops the command at start with one line and
// status 1; the disc appears at --disc-at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

using test_support::ReadHostFile;
using test_support::WriteHostFile;

class DiscOption : public testing::Test {
 protected:
  void SetUp() override {
    WriteHostFile(work.path() / "disc/UMD_DATA.BIN", "ULJM-05500|0123456789ABCDEF|0001|G");
    WriteHostFile(work.path() / "disc/PSP_GAME/PARAM.SFO", std::string(700, 's'));
    WriteHostFile(work.path() / "disc/PSP_GAME/ICON0.PNG", std::string(5000, 'i'));
  }
  void MakeImage(const std::string& name, const std::string& options = "") {
    const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                                (work.path() / "disc").string() + "' '" +
                                (work.path() / name).string() + "' " + options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // What a shot of the run is, without host times and paths.
  std::vector<std::string> Shots(const std::string& disc, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {
        "--ms",    "ms-" + disc,          "--app",   "game",  "--boot", "umd", "--disc", disc,
        "--clock", "2024-01-05 09:30:00", "--press", "NOTE@1"};
    args.insert(args.end(), more.begin(), more.end());
    const nlohmann::json report = RunSimJson(work.path(), args);
    std::vector<std::string> shots;
    for (const auto& shot : report["shots"]) {
      shots.push_back(shot["path"].get<std::string>() + " " + shot["folder"].get<std::string>() +
                      " " + std::to_string(shot["bytes"].get<uint64_t>()));
    }
    return shots;
  }
  test_support::TempDir work;
};

TEST_F(DiscOption, AFolderAndItsImagesGiveTheSameShots) {
  MakeImage("disc.iso");
  MakeImage("disc.cso", "--raw-every 3");
  MakeImage("disc4096.cso", "--version 2 --block-size 4096");
  const std::vector<std::string> fromFolder = Shots("disc");
  ASSERT_EQ(fromFolder.size(), 1u);
  for (const char* image : {"disc.iso", "disc.cso", "disc4096.cso"}) {
    SCOPED_TRACE(image);
    const std::string before = ReadHostFile(work.path() / image);
    EXPECT_EQ(Shots(image), fromFolder);
    EXPECT_EQ(ReadHostFile(work.path() / image), before);
  }
}

TEST_F(DiscOption, ADamagedImageStopsTheCommandWithOneLineAndStatusOne) {
  MakeImage("disc.cso");
  std::string cut = ReadHostFile(work.path() / "disc.cso");
  cut.resize(cut.size() / 2);
  WriteHostFile(work.path() / "cut.cso", cut);
  WriteHostFile(work.path() / "noise.iso", std::string(40000, 'x'));
  for (const char* image : {"cut.cso", "noise.iso"}) {
    SCOPED_TRACE(image);
    const CommandResult result = RunSim(work.path(), {"--disc", image});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_NE(result.err.find(std::string("disc image ") + (work.path() / image).string()),
              std::string::npos)
        << result.err;
  }
}

TEST_F(DiscOption, BadValuesStopWithStatusTwo) {
  WriteHostFile(work.path() / "notes.txt", "not a disc");
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{"--disc", "notes.txt"}, "--disc"},
      {{"--disc", "missing.iso"}, "--disc"},
      {{"--disc-at", "2"}, "--disc-at"},
      {{"--disc", "disc", "--disc-at", "soon"}, "--disc-at"},
  };
  for (const auto& [args, option] : cases) {
    SCOPED_TRACE(args.back());
    const CommandResult result = RunSim(work.path(), args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(option), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace desktop_test
