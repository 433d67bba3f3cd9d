// The quick shot's freeze in its parts, as the report gives them: they add up
// to freeze_virtual_us; without the flash there is no flash and no restore;
// with it the flash lasts to the next blank at most, the frame stands
// inverted at one blank, and on the handheld's build the restore after that
// blank takes time of its own. The text report's verbose line says the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr uint64_t kScanOutUs = 16683;  // one frame at 59.94 Hz

struct Case {
  const char* label;
  bool mips;
  bool flash;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

std::vector<std::string> Args(const Case& c, const std::filesystem::path& work) {
  std::filesystem::create_directories(work / "ms0" / "seplugins");
  test_support::WriteHostFile(work / "ms0" / "seplugins" / "Vistrel-png.ini",
                              std::string("ShotFlash = ") + (c.flash ? "true" : "false") + "\r\n");
  std::vector<std::string> args = {"--app",   "game",   "--game-threads", "1",
                                   "--press", "NOTE@1", "--run-for",      "2"};
  if (c.mips) args.insert(args.end(), {"--cpu", "mips"});
  return args;
}

uint64_t Part(const nlohmann::json& shot, const char* name) {
  return shot["freeze_parts_us"][name].get<uint64_t>();
}

class FreezeParts : public testing::TestWithParam<Case> {};

TEST_P(FreezeParts, AddUpToTheFreezeAndFollowTheFlash) {
  const Case c = GetParam();
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), Args(c, work.path()));
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  const nlohmann::json& shot = report["shots"][0];
  ASSERT_EQ(shot["path_taken"], "quick") << shot.dump();
  uint64_t sum = 0;
  for (const char* part : {"suspend", "copy", "flash", "restore", "resume"})
    sum += Part(shot, part);
  EXPECT_EQ(sum, shot["freeze_virtual_us"].get<uint64_t>()) << shot.dump();
  EXPECT_GT(Part(shot, "suspend"), 0u) << shot.dump();
  EXPECT_GT(Part(shot, "copy"), 0u) << shot.dump();
  EXPECT_GT(Part(shot, "resume"), 0u) << shot.dump();
  EXPECT_EQ(shot["inverted_blanks"], c.flash ? 1 : 0) << shot.dump();
  if (!c.flash) {
    EXPECT_EQ(Part(shot, "flash"), 0u) << shot.dump();
    EXPECT_EQ(Part(shot, "restore"), 0u) << shot.dump();
    return;
  }
  EXPECT_GT(Part(shot, "flash"), 0u) << shot.dump();
  EXPECT_LE(Part(shot, "flash"), kScanOutUs) << shot.dump();
  // The host build's cost table prices a page at its first touch only.
  if (c.mips) {
    EXPECT_GT(Part(shot, "restore"), 0u) << shot.dump();
  }
}

TEST(FreezePartsText, VerboseLineGivesTheParts) {
  test_support::TempDir work;
  std::vector<std::string> args = Args({"HostFlash", false, true}, work.path());
  const nlohmann::json report = RunSimJson(work.path(), args);
  args.push_back("--verbose");
  const CommandResult text = RunSim(work.path(), args);
  ASSERT_EQ(text.status, 0) << text.err;
  const nlohmann::json& parts = report["shots"].at(0)["freeze_parts_us"];
  const std::string line = "  the freeze in parts (us of virtual time): suspend " +
                           parts["suspend"].dump() + ", copy " + parts["copy"].dump() + ", flash " +
                           parts["flash"].dump() + ", restore " + parts["restore"].dump() +
                           ", resume " + parts["resume"].dump() + "\n";
  EXPECT_NE(text.out.find(line), std::string::npos) << line << text.out;
}

INSTANTIATE_TEST_SUITE_P(Runs, FreezeParts,
                         testing::Values(Case{"HostFlash", false, true},
                                         Case{"HostNoFlash", false, false},
                                         Case{"MipsFlash", true, true}),
                         [](const testing::TestParamInfo<Case>& tested) {
                           return std::string(tested.param.label);
                         });

}  // namespace
}  // namespace desktop_test
