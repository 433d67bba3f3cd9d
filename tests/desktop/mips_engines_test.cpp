// The two MIPS engines on the same scenario: a quick shot in each pixel
// format, a game thread drawing noise beside it. Our interpreter must give
// the reference's report (every virtual time, every instruction count) and
// its files, byte for byte. Only host measures (host time, host stacks) may
// differ.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

struct Played {
  nlohmann::json report;
  std::map<std::string, std::string> files;  // below ms0, by relative path
};

// What the host, not the scenario, decides: left out of the comparison.
void DropHostMeasures(nlohmann::json& report) {
  report.erase("threads");  // host threads' stack peaks
  for (nlohmann::json& shot : report["shots"]) shot.erase("freeze_us");
}

Played Play(const std::string& engine, const std::string& format) {
  test_support::TempDir work;
  Played run;
  run.report = RunSimJson(work.path(), {"--cpu", "mips", "--mips-engine", engine, "--format",
                                        format, "--game-threads", "1", "--game-draw", "noise",
                                        "--clock", "2026-12-22 11:30:00", "--run-for", "2"});
  DropHostMeasures(run.report);
  const std::string folder = work.path().string();
  std::string text = run.report.dump();
  for (size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at))
    text.replace(at, folder.size(), "WORK");
  run.report = nlohmann::json::parse(text);
  const std::filesystem::path ms0 = work.path() / "ms0";
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ms0)) {
    if (entry.is_regular_file() && entry.path().extension() != ".prx")
      run.files[std::filesystem::relative(entry.path(), ms0).string()] =
          test_support::ReadHostFile(entry.path());
  }
  return run;
}

class BothEngines : public ::testing::TestWithParam<const char*> {};

TEST_P(BothEngines, GiveTheSameReportAndFiles) {
  const Played reference = Play("unicorn", GetParam());
  const Played interpreter = Play("interpreter", GetParam());
  ASSERT_EQ(reference.report["shots"].size(), 1u) << reference.report.dump();
  EXPECT_EQ(interpreter.report.dump(1), reference.report.dump(1));
  ASSERT_EQ(interpreter.files.size(), reference.files.size());
  for (const auto& [path, bytes] : reference.files) {
    ASSERT_TRUE(interpreter.files.count(path) != 0) << path;
    EXPECT_TRUE(interpreter.files.at(path) == bytes) << path << " differs";
  }
}

INSTANTIATE_TEST_SUITE_P(PixelFormats, BothEngines, ::testing::Values("0", "1", "2", "3"));

}  // namespace
}  // namespace desktop_test
