// The stacks of the threads the plugin starts. On the handheld a kernel
// thread's stack lies in partition 1 from its creation until the thread is
// deleted: each "PBPThread" deletes itself as it ends, so partition 1 holds
// after a shot what it held before; and a "PBPThread" whose stack partition 1
// cannot hold is refused by the kernel, so the shot is kept without metadata
// and the run goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

// Less than a "PBPThread" stack of 4096 bytes, more than the 256-byte
// alignment of each block already in partition 1 adds to its bytes.
constexpr uint64_t kRoomShortOfAStack = 2048;
constexpr uint64_t kRoomForStacksNotCopy = 131072;

uint64_t PartitionOneAtEnd(const nlohmann::json& report) {
  return report["partitions"]["1"]["bytes_at_end"].get<uint64_t>();
}

// The system menu: its first shot starts a "PBPThread".
nlohmann::json Play(const std::string& cpu, const std::string& press,
                    std::vector<std::string> more = {}) {
  test_support::TempDir work;
  std::vector<std::string> args = {"--cpu", cpu, "--press", press, "--run-for", "3"};
  args.insert(args.end(), more.begin(), more.end());
  return RunSimJson(work.path(), args);
}

class ThreadStacks : public testing::TestWithParam<std::string> {};

TEST_P(ThreadStacks, MetadataThreadGivesItsStackBack) {
  const uint64_t before = PartitionOneAtEnd(Play(GetParam(), "CROSS@1"));
  const nlohmann::json report = Play(GetParam(), "NOTE@1");

  ASSERT_EQ(report["pbp_threads"], 1) << report.dump();
  ASSERT_EQ(report["pscm"].size(), 1u) << report.dump();
  EXPECT_EQ(PartitionOneAtEnd(report), before);
}

INSTANTIATE_TEST_SUITE_P(Cpus, ThreadStacks, testing::Values("host", "mips"),
                         [](const testing::TestParamInfo<std::string>& cpu) { return cpu.param; });

// Only the handheld's module file takes its threads' stacks from partition 1.
TEST(ThreadStacksMips, MetadataThreadWithoutRoomForItsStackIsNotMade) {
  const uint64_t before = PartitionOneAtEnd(Play("mips", "CROSS@1"));
  const std::string size = "1=" + std::to_string(before + kRoomShortOfAStack);
  const nlohmann::json report = Play("mips", "NOTE@1", {"--partition-size", size});

  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  EXPECT_TRUE(report["shots"][0]["kept"].get<bool>());
  EXPECT_EQ(report["pbp_threads"], 0);
  EXPECT_TRUE(report["pscm"].empty());
  EXPECT_EQ(report["cache_clears"], 0);  // the shot's request belongs to its metadata thread
  EXPECT_EQ(PartitionOneAtEnd(report), before);
}

// A quick shot makes "PNGThread" before it reserves the copy; when the copy
// cannot be had, the thread is deleted unstarted and its stack is back too.
TEST(ThreadStacksMips, EncoderOfAFailedReservationGivesItsStackBack) {
  const uint64_t idle = PartitionOneAtEnd(Play("mips", "CROSS@1"));
  // Room in partition 1 for the threads' stacks, none for the 391,680-byte copy.
  const std::vector<std::string> tight = {"--partition-size", "4=65536", "--partition-size",
                                          "1=" + std::to_string(idle + kRoomForStacksNotCopy)};
  const uint64_t before = PartitionOneAtEnd(Play("mips", "CROSS@1", tight));
  const nlohmann::json report = Play("mips", "NOTE@1", tight);

  ASSERT_EQ(report["shots"].size(), 1u) << report.dump();
  EXPECT_EQ(report["shots"][0]["path_taken"], "held");
  EXPECT_TRUE(report["shots"][0]["kept"].get<bool>());
  EXPECT_EQ(PartitionOneAtEnd(report), before);
}

}  // namespace
}  // namespace desktop_test
