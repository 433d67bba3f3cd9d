// The quick shot on both kernels the command can play: the strict one, which
// refuses a thread created outside priorities 8 to 119, and the lenient one,
// which lets kernel threads take 1 to 126. The encoder must be created on
// either, on both processors; one asked for at 126 is refused by the strict
// kernel and every shot falls back to the held path.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

std::string PathTaken(std::vector<std::string> args) {
  test_support::TempDir work;
  args.insert(args.end(),
              {"--app", "game", "--game-threads", "1", "--press", "NOTE@0.5", "--run-for", "1.5"});
  const nlohmann::json report = RunSimJson(work.path(), args);
  if (report["shots"].size() != 1u) return "shots: " + report["shots"].dump();
  return report["shots"][0]["path_taken"].get<std::string>();
}

struct KernelCase {
  const char* name;
  std::vector<std::string> args;
};

void PrintTo(const KernelCase& c, std::ostream* out) {
  *out << c.name;
}

class KernelRules : public testing::TestWithParam<KernelCase> {};

TEST_P(KernelRules, QuickShotTakesTheQuickPath) {
  EXPECT_EQ(PathTaken(GetParam().args), "quick");
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelRules,
    testing::Values(KernelCase{"HostStrict", {}},
                    KernelCase{"HostLenient", {"--kernel", "lenient"}},
                    KernelCase{"MipsStrict", {"--cpu", "mips"}},
                    KernelCase{"MipsLenient", {"--cpu", "mips", "--kernel", "lenient"}}),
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
