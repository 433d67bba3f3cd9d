// More threads than the module's own list of 64 ids holds once the start-up
// threads are in it too: every thread is held all the same, on the host build
// and on the handheld's module file alike. The game's drawing costs nothing
// here: 62 threads drawing whole frames would leave the processor no idle
// time at all, and a run could then end only while the plugin holds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "handheld.h"
#include "platform/ctrl.h"

namespace capture_test {
namespace {

constexpr int32_t kGameAbove = 8;  // above the watcher's 16

std::filesystem::path HandheldModule() {
  return std::filesystem::path(VISTREL_HANDHELD_DIR) / "Vistrel-png.prx";
}

struct ManyCase {
  bool mips;
  int gameThreads;
};

void PrintTo(const ManyCase& c, std::ostream* os) {
  *os << (c.mips ? "mips" : "host") << ", " << c.gameThreads << " game threads";
}

class ManyGameThreads : public testing::TestWithParam<ManyCase> {};

TEST_P(ManyGameThreads, EveryShotIsOneDrawnFrame) {
  const ManyCase c = GetParam();
  if (c.mips && !std::filesystem::exists(HandheldModule()))
    GTEST_SKIP() << "no handheld module built";
  Handheld handheld;
  if (c.mips) {
    handheld.InstallModule(HandheldModule());
    handheld.scenario.mipsCpu = true;
    handheld.scenario.moduleSymbols =
        std::filesystem::path(HandheldModule()).replace_extension(".sym");
  } else {
    handheld.InstallModule();
  }
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.gameThreads = c.gameThreads;
  handheld.scenario.gameDraw = sim::GameDraw::Noise;
  handheld.scenario.gamePriority = kGameAbove;
  handheld.scenario.costs.gamePixel = 0;
  handheld.scenario.clock = sim::DateTime{2024, 1, 5, 9, 30, 0};
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);
  EXPECT_TRUE(machine.Shutdown());

  const std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_TRUE(writes[0].frameRestored);
  EXPECT_EQ(writes[0].drawsDuringCapture, 0u);
  EXPECT_EQ(writes[0].threadsLeftOut, 0u);
  EXPECT_TRUE(IsOneDrawnNoiseFrame(writes[0].hostPath)) << writes[0].hostPath;
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyGameThreads,
                         testing::Values(ManyCase{false, 62}, ManyCase{false, 63},
                                         ManyCase{false, 64}, ManyCase{true, 62},
                                         ManyCase{true, 63}, ManyCase{true, 64}),
                         [](const testing::TestParamInfo<ManyCase>& tested) {
                           return std::string(tested.param.mips ? "mips" : "host") +
                                  std::to_string(tested.param.gameThreads);
                         });

}  // namespace
}  // namespace capture_test
