// A disc as a folder, an ISO image or a CSO image: the same run gives the
// same shots; a damaged image stops the command at start with one line and
// status 1; the disc appears at --disc-at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pbp_builder.h"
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
    WriteHostFile(work.path() / "disc/PSP_GAME/PARAM.SFO", test_support::SdkParamSfo("On Disc"));
    WriteHostFile(work.path() / "disc/PSP_GAME/ICON0.PNG", std::string(5000, 'i'));
    WriteHostFile(work.path() / "disc/PSP_GAME/PIC1.PNG", std::string(9000, 'p'));
  }
  void MakeImage(const std::string& name, const std::string& options = "") {
    const std::string command = std::string("python3 ") + VISTREL_DISC_IMAGE_SCRIPT + " '" +
                                (work.path() / "disc").string() + "' '" +
                                (work.path() / name).string() + "' " + options;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // What a shot of the run is, without host times and paths, and the
  // PSCM.DAT of its folder byte for byte.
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
      const std::string folder = shot["file"].get<std::string>();
      shots.push_back(ReadHostFile(std::filesystem::path(folder).parent_path() / "PSCM.DAT"));
    }
    return shots;
  }
  test_support::TempDir work;
};

TEST_F(DiscOption, AFolderAndItsImagesGiveTheSameShots) {
  MakeImage("disc.iso");
  MakeImage("disc.cso", "--raw-every 3");
  MakeImage("disc4096.cso", "--cso-version 2 --block-size 4096");
  const std::vector<std::string> fromFolder = Shots("disc");
  ASSERT_EQ(fromFolder.size(), 2u);
  EXPECT_NE(fromFolder[0].find("ms0:/PSP/SCREENSHOT/ULJM05500/"), std::string::npos);
  EXPECT_EQ(fromFolder[1].size(), 276u + 5000 + 9000);  // header, SFO, icon, background
  for (const char* image : {"disc.iso", "disc.cso", "disc4096.cso"}) {
    SCOPED_TRACE(image);
    const std::string before = ReadHostFile(work.path() / image);
    EXPECT_EQ(Shots(image), fromFolder);
    EXPECT_EQ(ReadHostFile(work.path() / image), before);
  }
}

// Without UMD_DATA.BIN the disc names no folder; its PARAM.SFO alone still
// gives the folder's metadata, with empty pictures.
TEST_F(DiscOption, AnImageWithOnlyItsParamSfo) {
  std::filesystem::remove(work.path() / "disc/UMD_DATA.BIN");
  std::filesystem::remove(work.path() / "disc/PSP_GAME/ICON0.PNG");
  std::filesystem::remove(work.path() / "disc/PSP_GAME/PIC1.PNG");
  MakeImage("only.cso");
  const std::vector<std::string> shots = Shots("only.cso");
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_NE(shots[0].find("ms0:/PSP/SCREENSHOT/Homebrew/"), std::string::npos) << shots[0];
  EXPECT_EQ(shots[1].size(), 276u);  // header and reduced SFO, no pictures
  EXPECT_NE(shots[1].find("On Disc"), std::string::npos);
}

TEST_F(DiscOption, ADamagedImageStopsTheCommandWithOneLineAndStatusOne) {
  MakeImage("disc.cso");
  std::string cut = ReadHostFile(work.path() / "disc.cso");
  cut.resize(cut.size() / 2);
  WriteHostFile(work.path() / "cut.cso", cut);
  WriteHostFile(work.path() / "noise.iso", std::string(40000, 'x'));
  // An image that ends just past its root folder: the start reads, the files
  // the volume promises are not there.
  MakeImage("disc.iso");
  std::string shortIso = ReadHostFile(work.path() / "disc.iso");
  constexpr size_t kSector = 2048, kRootExtent = 16 * kSector + 156 + 2;
  ASSERT_GT(shortIso.size(), kRootExtent + 4);
  uint32_t root = 0;
  for (int i = 3; i >= 0; --i) root = root << 8 | static_cast<uint8_t>(shortIso[kRootExtent + i]);
  ASSERT_LT((root + 1) * kSector, shortIso.size());
  shortIso.resize((root + 1) * kSector);
  WriteHostFile(work.path() / "short.iso", shortIso);
  for (const char* image : {"cut.cso", "noise.iso", "short.iso"}) {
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
