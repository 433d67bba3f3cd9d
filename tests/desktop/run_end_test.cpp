// The end of a run when only the game's drawing can run: game threads above
// the watcher that leave no processor time. The run ends a second after its
// time, not a minute, and the report names the plugin's thread that wanted
// the processor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

TEST(RunEnd, OnlyTheDrawingLeftEndsEarlyAndSaysWhoWasStarved) {
  test_support::TempDir work;
  const nlohmann::json report =
      RunSimJson(work.path(), {"--app", "game", "--game-threads", "64", "--game-priority", "8",
                               "--game-draw", "noise", "--press", "NOTE@0.2", "--run-for", "0.5"});
  const nlohmann::json& end = report["run_end"];
  EXPECT_EQ(end["how"], "stalled") << end.dump();
  EXPECT_TRUE(end["open_files"].empty()) << end.dump();
  EXPECT_EQ(end["starved_threads"], std::vector<std::string>{"Vistrel-png"}) << end.dump();
}

TEST(RunEnd, AnOrdinaryRunEndsQuiet) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), {});
  EXPECT_EQ(report["run_end"]["how"], "quiet") << report["run_end"].dump();
  EXPECT_TRUE(report["run_end"]["starved_threads"].empty());
}

}  // namespace
}  // namespace desktop_test
