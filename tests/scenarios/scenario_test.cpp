// Golden scenarios: each folder here is one run of vistrel-sim (its options in
// scenario.json, files to lay out before it in work/) and what the run must
// leave: every file's name and size, a digest of each PNG's decoded pixels
// and of every other file's bytes, the exit status and the report without its
// host-time fields. With VISTREL_REGENERATE_SCENARIOS=1 the test writes the
// expectation instead of checking it (scripts/regenerate-scenarios.sh). The
// handheld's module file, run on the MIPS processor, must leave the same files.
#include <gtest/gtest.h>
#include <nettle/sha2.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "png_file.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

namespace fs = std::filesystem;

const fs::path kScenarios = VISTREL_SCENARIOS_DIR;
constexpr const char* kModuleFileName = "Vistrel-png.prx";  // changes with every build
// Report fields measured in host time or host memory: they differ run to run.
const char* const kHostFields[] = {"freeze_us", "stack_peak_bytes"};

std::string Sha256(const void* data, size_t size) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, size, static_cast<const uint8_t*>(data));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::ostringstream hex;
  for (uint8_t byte : digest) hex << std::hex << std::setw(2) << std::setfill('0') << int(byte);
  return hex.str();
}

nlohmann::json DescribeFile(const fs::path& file, const std::string& relative) {
  nlohmann::json entry = {{"path", relative}};
  if (file.filename() == kModuleFileName) return entry;
  const std::string bytes = test_support::ReadHostFile(file);
  entry["bytes"] = bytes.size();
  if (file.extension() == ".png") {
    const PngFile png = ReadPng(file);
    entry["pixels_sha256"] = png.valid ? Sha256(png.rgb.data(), png.rgb.size()) : "not a PNG";
  } else {
    entry["sha256"] = Sha256(bytes.data(), bytes.size());
  }
  return entry;
}

nlohmann::json DescribeTree(const fs::path& work) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(work)) {
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), work).string());
  }
  std::sort(names.begin(), names.end());
  nlohmann::json files = nlohmann::json::array();
  for (const std::string& name : names) files.push_back(DescribeFile(work / name, name));
  return files;
}

// The report as it compares across runs and machines: host-time fields
// dropped, host paths made relative to the work folder.
void Normalise(nlohmann::json& value, const std::string& work) {
  if (value.is_object()) {
    for (const char* field : kHostFields) value.erase(field);
    for (auto& [key, item] : value.items()) Normalise(item, work);
  } else if (value.is_array()) {
    for (nlohmann::json& item : value) Normalise(item, work);
  } else if (value.is_string()) {
    std::string text = value.get<std::string>();
    if (text.rfind(work + "/", 0) == 0) value = text.substr(work.size() + 1);
  }
}

nlohmann::json ReadJson(const fs::path& file) {
  return nlohmann::json::parse(test_support::ReadHostFile(file), nullptr, false);
}

nlohmann::json Play(const fs::path& scenario, const std::vector<std::string>& more = {}) {
  const nlohmann::json setup = ReadJson(scenario / "scenario.json");
  test_support::TempDir work;
  if (fs::exists(scenario / "work"))
    fs::copy(scenario / "work", work.path(), fs::copy_options::recursive);
  std::vector<std::string> args = setup.value("args", std::vector<std::string>{});
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("--json");
  const CommandResult result = RunSim(work.path(), args);
  nlohmann::json report = nlohmann::json::parse(result.out, nullptr, false);
  if (report.is_discarded()) report = result.out;
  Normalise(report, work.path().string());
  return {{"status", result.status},
          {"stderr", result.err},
          {"files", DescribeTree(work.path())},
          {"report", report}};
}

std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kScenarios)) {
    if (fs::exists(entry.path() / "scenario.json")) names.push_back(entry.path().filename());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Scenario : public testing::TestWithParam<std::string> {};

TEST_P(Scenario, LeavesWhatItsExpectationSays) {
  const fs::path folder = kScenarios / GetParam();
  const nlohmann::json actual = Play(folder);
  const fs::path expectation = folder / "expected.json";
  if (std::getenv("VISTREL_REGENERATE_SCENARIOS")) {
    std::ofstream(expectation) << actual.dump(2) << "\n";
    return;
  }
  const nlohmann::json expected = ReadJson(expectation);
  ASSERT_FALSE(expected.is_discarded()) << "no expectation: run scripts/regenerate-scenarios.sh";
  EXPECT_EQ(actual, expected) << "what differs, as a patch from expected to actual:\n"
                              << nlohmann::json::diff(expected, actual).dump(2);
}

#ifdef VISTREL_HANDHELD_MODULE
// Every golden scenario is one that does not hang on timing, so the handheld's
// build leaves the files the host build does; the report's figures differ.
TEST_P(Scenario, LeavesTheSameFilesOnTheHandheldsBuild) {
  if (std::getenv("VISTREL_REGENERATE_SCENARIOS")) return;
  const fs::path folder = kScenarios / GetParam();
  const nlohmann::json expected = ReadJson(folder / "expected.json");
  ASSERT_FALSE(expected.is_discarded()) << "no expectation: run scripts/regenerate-scenarios.sh";
  const nlohmann::json actual = Play(folder, {"--cpu", "mips"});
  EXPECT_EQ(actual["status"], expected["status"]) << actual["stderr"];
  EXPECT_EQ(actual["files"], expected["files"])
      << "what differs, as a patch from the host's files to the handheld's:\n"
      << nlohmann::json::diff(expected["files"], actual["files"]).dump(2);
}
#endif

INSTANTIATE_TEST_SUITE_P(Golden, Scenario, testing::ValuesIn(ScenarioNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace desktop_test
