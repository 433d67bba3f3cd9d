// The quick shot on every kernel the command can play: the strict one, which
// refuses a thread created outside priorities 8 to 119 and partitions 9 to
// 11, and serves 8 from 2; the lenient one, which lets kernel threads take 1
// to 126 and has 8 to 11 of their own; the one with partitions 1, 2 and 5
// alone. The encoder must be created on each, on both processors, and the
// copy come from partitions apart from the game's, never 2 or 8; an encoder
// asked for at 126 is refused by the strict kernel and every shot falls back
// to the held path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr uint64_t kCopyBytes = 480 * 272 * 4;  // the default frame's words

nlohmann::json OneShot(std::vector<std::string> args) {
  test_support::TempDir work;
  args.insert(args.end(),
              {"--app", "game", "--game-threads", "1", "--press", "NOTE@0.5", "--run-for", "1.5"});
  const nlohmann::json report = RunSimJson(work.path(), args);
  if (report["shots"].size() != 1u) return {{"path_taken", "shots: " + report["shots"].dump()}};
  return report["shots"][0];
}

std::string PathTaken(std::vector<std::string> args) {
  return OneShot(std::move(args))["path_taken"].get<std::string>();
}

uint64_t Peak(const nlohmann::json& shot, const char* partition) {
  return shot["partition_peaks"].value(partition, uint64_t{0});
}

struct KernelCase {
  const char* name;
  std::vector<std::string> args;
  const char* copyFrom;  // the partition the quick copy and its arena come from
};

void PrintTo(const KernelCase& c, std::ostream* out) {
  *out << c.name;
}

class KernelRules : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelRules, QuickShotTakesTheQuickPath) {
  const nlohmann::json shot = OneShot(GetParam().args);
  EXPECT_EQ(shot["path_taken"], "quick");
  EXPECT_GE(Peak(shot, GetParam().copyFrom), kCopyBytes) << shot.dump();
  EXPECT_LT(Peak(shot, "2"), kCopyBytes) << shot.dump();
  EXPECT_LT(Peak(shot, "8"), kCopyBytes) << shot.dump();
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelRules,
    testing::Values(
        KernelCase{"HostStrict", {}, "4"}, KernelCase{"HostLenient", {"--kernel", "lenient"}, "9"},
        KernelCase{"HostThreePartitions", {"--kernel", "three-partitions"}, "1"},
        KernelCase{"MipsStrict", {"--cpu", "mips"}, "4"},
        KernelCase{"MipsLenient", {"--cpu", "mips", "--kernel", "lenient"}, "9"},
        KernelCase{"MipsThreePartitions", {"--cpu", "mips", "--kernel", "three-partitions"}, "1"}),
    [](const testing::TestParamInfo<KernelCase>& c) { return std::string(c.param.name); });

TEST(KernelRules, EncoderAt126IsRefusedOnlyByTheStrictKernel) {
  const std::vector<std::string> module = {"--module-file", VARIANT_ENCODER_AT_126};
  EXPECT_EQ(PathTaken(module), "held");
  std::vector<std::string> lenient = module;
  lenient.insert(lenient.end(), {"--kernel", "lenient"});
  EXPECT_EQ(PathTaken(lenient), "quick");
}

}  // namespace
}  // namespace desktop_test
