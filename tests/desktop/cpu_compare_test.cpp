// The handheld's module file on the simulated MIPS processor against the host
// build: the same scenario leaves the same files, byte for byte. Only
// scenarios whose outcome does not hang on timing (no drawing game threads).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pbp_builder.h"
#include "psf_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr const char* kClock = "2026-12-22 11:30:00";
constexpr const char* kModuleFileName = "Vistrel-png.prx";

struct Scenario {
  const char* name;
  std::vector<std::string> args;
  const char* settings = nullptr;  // a settings file on the stick before boot
  // Files laid out in the working folder before boot, by relative path.
  std::vector<std::pair<std::string, std::string>> files = {};
};

// Every file below root but the installed module file, by relative path.
std::map<std::string, std::string> FilesBelow(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string relative = std::filesystem::relative(entry.path(), root).string();
    if (entry.path().filename() == kModuleFileName) continue;
    files[relative] =
        entry.is_regular_file() ? test_support::ReadHostFile(entry.path()) : "<folder>";
  }
  return files;
}

std::map<std::string, std::string> Played(const Scenario& scenario, const std::string& cpu,
                                          int* status) {
  test_support::TempDir work;
  if (scenario.settings != nullptr) {
    std::filesystem::create_directories(work.path() / "ms0" / "PSP");
    std::filesystem::create_directories(work.path() / "ms0" / "seplugins");
    std::ofstream(work.path() / "ms0" / "seplugins" / "Vistrel-png.ini") << scenario.settings;
  }
  for (const auto& [path, bytes] : scenario.files) {
    std::filesystem::create_directories(work.path() / "ms0" / "PSP");
    test_support::WriteHostFile(work.path() / path, bytes);
  }
  const std::vector<std::string>& args = scenario.args;
  std::vector<std::string> all = args;
  all.insert(all.end(), {"--clock", kClock, "--cpu", cpu});
  const CommandResult result = RunSim(work.path(), all);
  *status = result.status;
  EXPECT_TRUE(result.err.empty() || result.status != 0) << cpu << ": " << result.err;
  std::map<std::string, std::string> files = FilesBelow(work.path() / "ms0");
  for (const auto& [path, bytes] : FilesBelow(work.path() / "ef0")) files["ef0/" + path] = bytes;
  return files;
}

class BothCpus : public ::testing::TestWithParam<Scenario> {};

TEST_P(BothCpus, LeaveTheSameFiles) {
  int hostStatus = -1, mipsStatus = -1;
  const auto host = Played(GetParam(), "host", &hostStatus);
  const auto mips = Played(GetParam(), "mips", &mipsStatus);
  EXPECT_EQ(hostStatus, mipsStatus);
  ASSERT_FALSE(host.empty());
  std::vector<std::string> hostNames, mipsNames;
  for (const auto& [path, bytes] : host) hostNames.push_back(path);
  for (const auto& [path, bytes] : mips) mipsNames.push_back(path);
  ASSERT_EQ(hostNames, mipsNames);
  for (const auto& [path, bytes] : host) {
    EXPECT_TRUE(bytes == mips.at(path)) << path << " differs (" << bytes.size() << " bytes on the "
                                        << "host, " << mips.at(path).size() << " on mips)";
  }
}

void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

// A title's PBP whose long Japanese title is cut for its PSCM.DAT, whose first
// key lies past what is read, and whose icon comes from beside the module.
std::string KanaPbp() {
  std::vector<test_support::PsfField> fields =
      test_support::SdkParamSfoFields(metadata_test::Kana(43));
  fields.back().maxLength = 256;
  test_support::PbpSections sections;
  sections.paramSfo = test_support::BuildPsf(fields);
  test_support::PutHalf(sections.paramSfo, test_support::kPsfHeaderBytes, 0x4000);
  sections.dataPsp =
      "\x7F"
      "ELF";
  return test_support::BuildPbp(sections);
}

const std::string kLongModulePath = "ms0:/seplugins/" + std::string(120, 'p') + "/Vistrel-png.prx";

const Scenario kScenarios[] = {
    {"Format565", {"--format", "0"}},
    {"Format5551", {"--format", "1"}},
    {"Format4444", {"--format", "2", "--stride", "480"}},
    {"Format8888", {"--format", "3"}},
    // A 16-bit frame 481 pixels wide: every other row starts between words,
    // where the handheld takes its words apart.
    {"OddStrideFlash", {"--format", "1", "--stride", "481"}},
    {"OddStrideNoFlash", {"--format", "0", "--stride", "481"}, "ShotFlash = false\r\n"},
    {"NoFrame", {"--no-frame"}},
    {"GameFromUmd", {"--app", "game", "--boot", "umd"}},
    // A launched file that is no PBP: the folder is Homebrew on both.
    {"GameFromStick",
     {"--app", "game", "--launch-file", "ms0:/PSP/GAME/X/EBOOT.PBP", "--start-module", "X@0.5"},
     nullptr,
     {{"ms0/PSP/GAME/X/EBOOT.PBP", "no PBP"}}},
    {"Pops", {"--app", "pops"}},
    {"PspGo", {"--model", "4"}},
    {"TwoShotsAndModuleStarts",
     {"--press", "NOTE@1", "--press", "NOTE@2", "--start-module", "sceKernelLibrary@0.5:kernel"}},
    {"StarvedPartitions", {"--partition-size", "2=4096", "--partition-size", "5=4096"}},
    {"FullStick", {"--ms-free", "2000"}},
    // The folder names come from the disc and the launched PBP: both builds
    // read them alike.
    {"DiscIdentifier",
     {"--app", "game", "--boot", "umd", "--disc", "disc"},
     nullptr,
     {{"disc/UMD_DATA.BIN", "ULUS-10041|8A2C5B4E4F8D1C2E|0001|G"}}},
    {"OwnPbpTitleHash",
     {"--app", "game", "--launch-file", "ms0:/PSP/GAME/abc/EBOOT.PBP", "--start-module",
      "MyGame@0.5"},
     nullptr,
     {{"ms0/PSP/GAME/abc/EBOOT.PBP", test_support::SdkPbp("abc")}}},
    {"LoaderThenDisc",
     {"--app", "game", "--launch-file", "ms0:/PSP/GAME/abc/EBOOT.PBP", "--start-module",
      "ISO Loader Eboot@0.5", "--disc", "disc", "--disc-at", "1.2", "--press", "NOTE@1", "--press",
      "NOTE@1.5"},
     nullptr,
     {{"ms0/PSP/GAME/abc/EBOOT.PBP", test_support::SdkPbp("ISO Loader")},
      {"disc/UMD_DATA.BIN", "ULUS-10041|8A2C5B4E4F8D1C2E|0001|G"}}},
    // The folder metadata: a title cut on a character, pictures beside a
    // module path of over 128 characters, and a disc whose PARAM.SFO reads
    // short, which leaves no PSCM.DAT. No frame, to keep them quick.
    {"LongTitleBesideALongModulePath",
     {"--no-frame", "--module-path", kLongModulePath, "--app", "game", "--launch-file",
      "ms0:/PSP/GAME/kana/EBOOT.PBP", "--start-module", "MyGame@0.5"},
     nullptr,
     {{"ms0/PSP/GAME/kana/EBOOT.PBP", KanaPbp()}}},
    {"DiscParamSfoEmpty",
     {"--no-frame", "--app", "game", "--boot", "umd", "--disc", "disc"},
     nullptr,
     {{"disc/UMD_DATA.BIN", "ULUS-10041|8A2C5B4E4F8D1C2E|0001|G"},
      {"disc/PSP_GAME/PARAM.SFO", ""}}},
    {"SettingsFile",
     // One shot: how many more a longer hold gives hangs on each processor's speed.
     {"--press", "SELECT+START@1:0.15"},
     "ScreenshotKey = SELECT + START\r\nKeyTimeout = 200000\r\n"
     "ScreenshotName = \"shot_%year-%month-%day_%hour%minutes%seconds.png\" # ours\r\n"
     "XMBClearCache = false\r\nunknown = 1\r\n"},
};

INSTANTIATE_TEST_SUITE_P(Scenarios, BothCpus, ::testing::ValuesIn(kScenarios),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace desktop_test
