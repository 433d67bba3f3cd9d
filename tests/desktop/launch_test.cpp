// The launch options reach the system: application type, boot source, disc
// and model decide the folder each shot goes to.
#include <gtest/gtest.h>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

struct LaunchCase {
  const char* label;
  std::vector<std::string> args;
  const char* folder;      // ShotFolderPath as the shot was written
  const char* hostFolder;  // where that is below the working folder
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
  for (const std::string& arg : c.args) *os << arg << " ";
}

class Launch : public testing::TestWithParam<LaunchCase> {};

TEST_P(Launch, PutsTheShotInItsFolder) {
  const LaunchCase c = GetParam();
  test_support::TempDir work;

  const nlohmann::json report = RunSimJson(work.path(), c.args);
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  const nlohmann::json& shot = report["shots"][0];
  EXPECT_EQ(shot["folder"], c.folder);
  EXPECT_EQ(std::filesystem::path(shot["file"].get<std::string>()).parent_path(),
            work.path() / c.hostFolder);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Launch,
    testing::Values(
        LaunchCase{"SystemMenu", {}, "ms0:/PSP/SCREENSHOT/XMB", "ms0/PSP/SCREENSHOT/XMB"},
        LaunchCase{"PspGo", {"--model", "4"}, "ef0:/PSP/SCREENSHOT/XMB", "ef0/PSP/SCREENSHOT/XMB"},
        LaunchCase{"GameWithoutName",
                   {"--app", "game"},
                   "ms0:/PSP/SCREENSHOT/Homebrew",
                   "ms0/PSP/SCREENSHOT/Homebrew"}),
    [](const testing::TestParamInfo<LaunchCase>& tested) {
      return std::string(tested.param.label);
    });

TEST(MemoryStickFreeBytes, CutTheShotShort) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), {"--ms-free", "100"});
  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  EXPECT_LE(report["shots"][0]["bytes"].get<uint64_t>(), 100u);
}

}  // namespace
}  // namespace desktop_test
