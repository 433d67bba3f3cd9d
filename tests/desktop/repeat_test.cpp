// A scenario played twice gives the same files byte for byte and the same
// report but for its host-time fields: noise-drawing game threads above the
// watcher, presses and a title launched from a PBP file, with module starts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPbp = "PSP/GAME/TITLE/EBOOT.PBP";

// Every file below root by its relative path, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).string()] = test_support::ReadHostFile(entry.path());
  }
  return files;
}

// The report without what depends on the host: the time the freeze took
// there and the folder the run was played in.
nlohmann::json WithoutHostFields(nlohmann::json report, const fs::path& work) {
  for (auto& shot : report["shots"]) {
    shot.erase("freeze_us");
    shot["file"] = fs::relative(shot["file"].get<std::string>(), work).string();
  }
  return report;
}

nlohmann::json Play(const fs::path& work) {
  test_support::WriteHostFile(work / "ms0" / kPbp, "the bytes of a title's PBP file");
  return RunSimJson(work, {"--app",           "game",
                           "--launch-file",   std::string("ms0:/") + kPbp,
                           "--start-module",  "sceKernelLibrary@0.2:kernel",
                           "--start-module",  "TITLE@0.4",
                           "--game-threads",  "3",
                           "--game-draw",     "noise",
                           "--game-priority", "8",
                           "--press",         "NOTE@1",
                           "--press",         "NOTE@3.2",
                           "--press",         "SELECT+NOTE@5.4",
                           "--clock",         "2024-01-05 09:30:00"});
}

TEST(SameScenario, GivesTheSameFilesAndTheSameReport) {
  test_support::TempDir first, second;
  const nlohmann::json one = Play(first.path());
  const nlohmann::json two = Play(second.path());
  ASSERT_EQ(one["shots"].size(), 3u) << one.dump();
  EXPECT_EQ(WithoutHostFields(one, first.path()), WithoutHostFields(two, second.path()));

  const std::map<std::string, std::string> files = FilesBelow(first.path() / "ms0");
  // The title, the module, its settings and three pictures, three shots; the
  // title is no PBP, so its folder gets no metadata.
  EXPECT_EQ(files.size(), 9u);
  EXPECT_TRUE(files == FilesBelow(second.path() / "ms0"));
}

}  // namespace
}  // namespace desktop_test
