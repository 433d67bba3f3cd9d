// The game must stand still from a capture's frame query until the frame is
// put back. With game threads drawing numbered noise above and below the
// watcher's priority, each shot of the real plugin is one drawn frame and the
// game never draws into a capture, on the quick path and on the held one;
// held captures with the freeze moved or dropped are caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"
#include "test_frames.h"

namespace desktop_test {
namespace {

constexpr int kWatcherPriority = 16;
constexpr int kAbove = kWatcherPriority - 8;
constexpr int kBelow = kWatcherPriority + 16;

// What went wrong with a run's shots; empty when nothing did.
std::string Faults(const nlohmann::json& report) {
  std::string faults;
  for (size_t i = 0; i < report["shots"].size(); ++i) {
    const nlohmann::json& shot = report["shots"][i];
    const std::string which = "shot " + std::to_string(i) + ": ";
    if (!shot["frame_restored"].get<bool>()) faults += which + "frame not restored; ";
    const uint32_t draws = shot["draws_during_capture"].get<uint32_t>();
    if (draws != 0) faults += which + std::to_string(draws) + " draws during the capture; ";
    const PngFile png = ReadPng(shot["file"].get<std::string>());
    if (!png.valid) {
      faults += which + "no PNG; ";
      continue;
    }
    const uint32_t k = test_frames::DrawnNoiseNumber(png.rgb);
    if (k == 0 || png.rgb != test_frames::DrawnNoiseRgb(k))
      faults += which + "not frame " + std::to_string(k) + " as it was drawn; ";
  }
  return faults;
}

constexpr const char* kHeldSettings = "QuickCapture = false\r\n";

struct Plugin {
  const char* label;
  const char* moduleFile;  // null: the real one, built beside the command
  const char* settings;    // a settings file beside the module, or null
};

struct Case {
  Plugin plugin;
  int gamePriority;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.plugin.label << ", game priority " << c.gamePriority;
}

std::string CaseName(const testing::TestParamInfo<Case>& tested) {
  return std::string(tested.param.plugin.label) +
         (tested.param.gamePriority < kWatcherPriority ? "GameAbove" : "GameBelow");
}

// Two game threads drawing noise, NOTE held for two captures.
nlohmann::json Play(const Case& c, const std::filesystem::path& work) {
  std::vector<std::string> args = {
      "--app",       "game",       "--game-threads",  "2",
      "--game-draw", "noise",      "--game-priority", std::to_string(c.gamePriority),
      "--press",     "NOTE@1:1.2", "--clock",         "2024-01-05 09:30:00"};
  if (c.plugin.moduleFile != nullptr) {
    args.push_back("--module-file");
    args.push_back(c.plugin.moduleFile);
  }
  if (c.plugin.settings != nullptr) {
    std::filesystem::create_directories(work / "ms0" / "PSP");
    std::filesystem::create_directories(work / "ms0" / "seplugins");
    test_support::WriteHostFile(work / "ms0" / "seplugins" / "Vistrel-png.ini", c.plugin.settings);
  }
  return RunSimJson(work, args);
}

class RealPlugin : public testing::TestWithParam<Case> {};

TEST_P(RealPlugin, ShootsOneDrawnFrameWithTheGameStill) {
  test_support::TempDir work;
  const nlohmann::json report = Play(GetParam(), work.path());
  ASSERT_EQ(report["shots"].size(), 2u) << report.dump();
  EXPECT_EQ(Faults(report), "");
  EXPECT_EQ(report["threads_left_suspended"], 0);
  for (const auto& shot : report["shots"])
    EXPECT_GT(shot["freeze_virtual_us"].get<uint64_t>(), 0u) << shot.dump();
}

const Plugin kReal{"Real", nullptr, nullptr};
const Plugin kRealHeld{"RealHeld", nullptr, kHeldSettings};

INSTANTIATE_TEST_SUITE_P(Priorities, RealPlugin,
                         testing::Values(Case{kReal, kAbove}, Case{kReal, kBelow},
                                         Case{kRealHeld, kAbove}, Case{kRealHeld, kBelow}),
                         CaseName);

class BrokenPlugin : public testing::TestWithParam<Case> {};

TEST_P(BrokenPlugin, IsCaught) {
  test_support::TempDir work;
  const nlohmann::json report = Play(GetParam(), work.path());
  ASSERT_FALSE(report["shots"].empty()) << report.dump();
  EXPECT_NE(Faults(report), "");
}

// The held capture changed: these run with the setting that chooses it.
const Plugin kFreezeAfterRows{"FreezeAfterRows", VARIANT_FREEZE_AFTER_ROWS, kHeldSettings};
const Plugin kNoFreeze{"NoFreeze", VARIANT_NO_FREEZE, kHeldSettings};
const Plugin kThawBeforeRestore{"ThawBeforeRestore", VARIANT_THAW_BEFORE_RESTORE, kHeldSettings};

INSTANTIATE_TEST_SUITE_P(Variants, BrokenPlugin,
                         testing::Values(Case{kFreezeAfterRows, kAbove},
                                         Case{kFreezeAfterRows, kBelow}, Case{kNoFreeze, kAbove},
                                         Case{kNoFreeze, kBelow}, Case{kThawBeforeRestore, kAbove},
                                         Case{kThawBeforeRestore, kBelow}),
                         CaseName);

}  // namespace
}  // namespace desktop_test
