// Polls that saw the combination and took no shot: the trigger test played
// over recorded polls gives each its reason, and the command reports them; a
// shot's line says where its virtual times come from.
#include "skipped_polls.h"

#include <gtest/gtest.h>

#include <fstream>

#include "sim_command.h"
#include "temp_dir.h"

namespace vistrel_sim {
namespace {

constexpr uint32_t kNote = 0x800000;
constexpr uint32_t kCross = 0x004000;

sim::PollRecord Poll(uint64_t atUs, uint32_t buttons, bool shot) {
  sim::PollRecord poll;
  poll.atUs = atUs;
  poll.stamp = static_cast<uint32_t>(atUs);
  poll.buttons = buttons;
  poll.shot = shot;
  return poll;
}

sim::ShotRecord Shot(uint64_t triggerUs, uint64_t closeUs) {
  sim::ShotRecord stream;
  stream.mode = "wb";
  stream.triggerUs = triggerUs;
  stream.closed = closeUs > 0;
  stream.closeUs = closeUs;
  return stream;
}

struct Case {
  const char* label;
  std::vector<sim::PollRecord> polls;
  std::vector<sim::ShotRecord> streams;
  uint32_t keyTimeout;
  std::vector<SkippedPoll> want;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.label;
}

class SkippedPollsTest : public testing::TestWithParam<Case> {};

TEST_P(SkippedPollsTest, GivesEachPollItsReason) {
  const Case& c = GetParam();
  const std::vector<SkippedPoll> got = SkippedPolls(c.polls, c.streams, {}, kNote, c.keyTimeout);
  ASSERT_EQ(got.size(), c.want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].atUs, c.want[i].atUs) << i;
    EXPECT_EQ(got[i].reason, c.want[i].reason) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkippedPollsTest,
    testing::Values(Case{"OtherButtonsAreNoTrigger", {Poll(100, kCross, false)}, {}, 1000, {}},
                    Case{"EncodeStillRunning",
                         {Poll(100, kNote, true), Poll(200, kNote, false),
                          Poll(300, kNote | kCross, false), Poll(400, kNote, true)},
                         {Shot(100, 350), Shot(400, 450)},
                         0,
                         {{200, SkipReason::Encoding}, {300, SkipReason::Encoding}}},
                    Case{"FileNeverClosed",
                         {Poll(100, kNote, true), Poll(200, kNote, false)},
                         {Shot(100, 0)},
                         0,
                         {{200, SkipReason::Encoding}}},
                    Case{"TimeoutCountsFromTheTrigger",
                         {Poll(100, kNote, true), Poll(200, kNote, false), Poll(1100, kNote, false),
                          Poll(1200, kNote, true)},
                         {Shot(100, 150), Shot(1200, 1250)},
                         1000,
                         {{200, SkipReason::Timeout}, {1100, SkipReason::Timeout}}},
                    // Stamp 0 stands for the last trigger until the first shot.
                    Case{"TimeoutFromStampZero",
                         {Poll(500, kNote, false)},
                         {},
                         1000,
                         {{500, SkipReason::Timeout}}},
                    // A trigger whose shot left no stream starts the time-out all the same.
                    Case{"TriggerWithoutAStream",
                         {Poll(2000, kNote, false), Poll(2100, kNote, false)},
                         {},
                         1000,
                         {{2100, SkipReason::Timeout}}}),
    [](const testing::TestParamInfo<Case>& tested) { return std::string(tested.param.label); });

TEST(SkippedPollsReport, EachTimeoutPollInTheJsonAndTheText) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/seplugins");
  std::ofstream(work.path() / "ms0/seplugins/Vistrel-png.ini") << "KeyTimeout = 1500000\r\n";
  const std::vector<std::string> args = {"--press", "NOTE@1:0.35", "--run-for", "2"};
  const nlohmann::json report = desktop_test::RunSimJson(work.path(), args);
  EXPECT_EQ(report["shots"].size(), 0u) << report.dump();
  // The watcher polls every 100 ms and a little more: four polls in the press.
  ASSERT_EQ(report["skipped_polls"].size(), 4u) << report.dump();
  for (const nlohmann::json& poll : report["skipped_polls"]) {
    EXPECT_EQ(poll["reason"], "timeout");
    EXPECT_GE(poll["t_us"].get<uint64_t>(), 1000000u);
    EXPECT_LT(poll["t_us"].get<uint64_t>(), 1350000u);
  }
  const desktop_test::CommandResult text = desktop_test::RunSim(work.path(), args);
  EXPECT_NE(text.out.find("4 polls from 1.0"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("s took no shot: KeyTimeout had not passed"), std::string::npos)
      << text.out;
}

sim::FileOpenRecord Probe(uint64_t triggerUs, int32_t result) {
  sim::FileOpenRecord open;
  open.flags = 0x0001;  // read-only: the plugin's look for a free name
  open.triggerUs = triggerUs;
  open.result = result;
  return open;
}

// Only a trigger whose every look found a name taken had no free name.
TEST(SkippedPollsNames, ATriggerWhoseEveryNameWasTaken) {
  const std::vector<sim::PollRecord> polls = {Poll(2000, kNote, false), Poll(4000, kNote, false)};
  const int32_t missing = static_cast<int32_t>(0x80010002u);
  const std::vector<sim::FileOpenRecord> opens = {Probe(2000, 3), Probe(2000, 4), Probe(4000, 3),
                                                  Probe(4000, missing)};
  const std::vector<SkippedPoll> got = SkippedPolls(polls, {}, opens, kNote, 1000);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].atUs, 2000u);
  EXPECT_EQ(got[0].reason, SkipReason::NoFreeName);
}

// A template without placeholders whose name and every free form of it are
// taken: the trigger shoots nothing, and the report says why.
TEST(SkippedPollsReport, ATriggerWithNoFreeNameInTheJsonAndTheText) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "ms0/seplugins");
  std::ofstream(work.path() / "ms0/seplugins/Vistrel-png.ini")
      << "ScreenshotName = \"shot.png\"\r\n";
  const std::filesystem::path folder = work.path() / "ms0/PSP/SCREENSHOT/XMB";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "shot.png") << "taken";
  for (int number = 2; number <= 9999; ++number)
    std::ofstream(folder / ("shot-" + std::to_string(number) + ".png")) << "taken";
  const nlohmann::json report = desktop_test::RunSimJson(work.path(), {});
  EXPECT_EQ(report["shots"].size(), 0u) << report["shots"].dump();
  ASSERT_EQ(report["skipped_polls"].size(), 1u) << report["skipped_polls"].dump();
  EXPECT_EQ(report["skipped_polls"][0]["reason"], "no_free_name");
  EXPECT_GE(report["skipped_polls"][0]["t_us"].get<uint64_t>(), 1000000u);
  const desktop_test::CommandResult text = desktop_test::RunSim(work.path(), {});
  EXPECT_NE(text.out.find("took no shot: no free name: the shot's name and each free form"),
            std::string::npos)
      << text.out;
}

// The host build's virtual times are a model; the text report says so.
TEST(ShotReport, SaysWhereItsVirtualTimesComeFrom) {
  test_support::TempDir work;
  const desktop_test::CommandResult text = desktop_test::RunSim(work.path(), {"--verbose"});
  EXPECT_NE(
      text.out.find(" us of virtual time (modelled by the host's cost table), frame restored"),
      std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("quick path, "), std::string::npos) << text.out;
}

}  // namespace
}  // namespace vistrel_sim
