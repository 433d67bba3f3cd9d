// The report says why nothing came of something: a capture whose file did not
// open, and a metadata thread that wrote no PSCM.DAT, each with its reason,
// in the JSON and in the text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pbp_builder.h"
#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr const char* kEboot = "ms0:/PSP/GAME/abc/EBOOT.PBP";
constexpr const char* kEbootFile = "ms0/PSP/GAME/abc/EBOOT.PBP";

void WriteTemplate(const std::filesystem::path& work, const std::string& name) {
  test_support::WriteHostFile(work / "ms0/seplugins/Vistrel-png.ini",
                              "ScreenshotName = \"" + name + "\"\r\n");
}

// A name the stick's FAT cannot hold: the capture's open fails, and the
// report names the file it asked for and the kernel's code. The folder was
// made for the shot, so its metadata is still written and labels it.
TEST(UnopenedShot, IsReportedWithTheNameAndTheError) {
  for (const std::string name : {"a<b.png", "a>b.png", "a?b.png",
                                 "a\x01"
                                 "b.png"}) {
    SCOPED_TRACE(name);
    test_support::TempDir work;
    WriteTemplate(work.path(), name);
    const nlohmann::json report = RunSimJson(work.path(), {"--press", "NOTE@1"});
    EXPECT_TRUE(report["shots"].empty()) << report.dump();
    ASSERT_EQ(report["unopened_shots"].size(), 1u) << report.dump();
    const nlohmann::json& unopened = report["unopened_shots"][0];
    EXPECT_EQ(unopened["path"], "ms0:/PSP/SCREENSHOT/XMB/" + name + ".tmp");
    EXPECT_EQ(unopened["error"], "0x80010016");
    EXPECT_GE(unopened["t_us"].get<uint64_t>(), 1000000u);
    EXPECT_LT(unopened["t_us"].get<uint64_t>(), 1100000u);
    ASSERT_EQ(report["pbp_results"].size(), 1u);
    EXPECT_EQ(report["pbp_results"][0]["result"], "written");
    EXPECT_EQ(report["pscm"].size(), 1u);

    const CommandResult text = RunSim(work.path(), {"--press", "NOTE@1"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out.find("no shot taken"), std::string::npos) << text.out;
    EXPECT_EQ(text.out.rfind("FAILED 1.", 0), 0u) << text.out;
    EXPECT_NE(text.out.find(".tmp does not open (0x80010016: a name FAT cannot hold)"),
              std::string::npos)
        << text.out;
  }
}

struct PbpCase {
  const char* label;
  std::function<void(const std::filesystem::path&)> prepare;
  std::vector<std::string> args;
  const char* result;  // pbp_results[0].result
  const char* says;    // in its text line
  const char* source;  // pbp_results[0].source
};

void PrintTo(const PbpCase& c, std::ostream* os) {
  *os << c.label;
}

class MetadataThread : public testing::TestWithParam<PbpCase> {};

TEST_P(MetadataThread, SaysWhyItWroteNoFile) {
  const PbpCase c = GetParam();
  test_support::TempDir work;
  c.prepare(work.path());
  const nlohmann::json report = RunSimJson(work.path(), c.args);
  ASSERT_EQ(report["pbp_results"].size(), 1u) << report.dump();
  const nlohmann::json& pbp = report["pbp_results"][0];
  EXPECT_EQ(pbp["result"], c.result) << pbp.dump();
  EXPECT_EQ(pbp["source"], c.source) << pbp.dump();
  EXPECT_EQ(pbp["path"], report["shots"][0]["folder"].get<std::string>() + "/PSCM.DAT");
  EXPECT_TRUE(report["pscm"].empty()) << report.dump();

  std::vector<std::string> verbose = c.args;
  verbose.push_back("--verbose");
  const CommandResult text = RunSim(work.path(), verbose);
  ASSERT_EQ(text.status, 0) << text.err;
  const std::string line = "PBPThread wrote no PSCM.DAT " + pbp["path"].get<std::string>() + ": ";
  const size_t at = text.out.find(line);
  ASSERT_NE(at, std::string::npos) << text.out;
  EXPECT_NE(text.out.substr(at, text.out.find('\n', at) - at).find(c.says), std::string::npos)
      << text.out;
  // Without --verbose, a file kept as it was is no news; every other why is.
  const CommandResult plain = RunSim(work.path(), c.args);
  EXPECT_EQ(plain.out.find(line) != std::string::npos, pbp["result"] != "kept") << plain.out;
}

const std::vector<std::string> kTitleArgs = {"--app", "game",           "--launch-file",
                                             kEboot,  "--start-module", "MyGame@0.5"};

const std::vector<std::string> kDiscArgs = {"--app", "game", "--boot", "umd", "--disc", "disc"};

const PbpCase kPbpCases[] = {
    {"ExistingFileKept",
     [](const std::filesystem::path& work) {
       test_support::WriteHostFile(work / "ms0/PSP/SCREENSHOT/XMB/PSCM.DAT", "the user's own");
     },
     {},
     "kept",
     "one is there already",
     ""},
    // A launched file that is not there is refused before the run: a disc
    // without its PARAM.SFO is the source that does not open.
    {"NoSource",
     [](const std::filesystem::path& work) {
       std::filesystem::create_directories(work / "disc/PSP_GAME");
     },
     kDiscArgs, "no source", "no source: disc0:/PSP_GAME/PARAM.SFO does not open (0x80010002",
     "disc0:/PSP_GAME/PARAM.SFO"},
    {"SourceWithoutHeader",
     [](const std::filesystem::path& work) {
       test_support::WriteHostFile(work / kEbootFile, "PBP");
     },
     kTitleArgs, "source unreadable", "holds no whole PBP header", kEboot},
    {"SourceTooLarge",
     [](const std::filesystem::path& work) {
       test_support::WriteHostFile(work / "disc/PSP_GAME/PARAM.SFO", std::string(3861, '\0'));
     },
     {"--app", "game", "--boot", "umd", "--disc", "disc"},
     "source too large",
     "larger than the 3860 bytes",
     "disc0:/PSP_GAME/PARAM.SFO"},
    {"SourceNotAPsf",
     [](const std::filesystem::path& work) {
       test_support::WriteHostFile(work / "disc/PSP_GAME/PARAM.SFO", std::string(200, '\0'));
     },
     {"--app", "game", "--boot", "umd", "--disc", "disc"},
     "source damaged",
     "reads short or is no PSF",
     "disc0:/PSP_GAME/PARAM.SFO"},
    {"StickFull",
     [](const std::filesystem::path&) {},
     {"--ms-free", "3000"},
     "incomplete",
     "the unfinished file was removed",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Outcomes, MetadataThread, testing::ValuesIn(kPbpCases),
                         [](const testing::TestParamInfo<PbpCase>& tested) {
                           return std::string(tested.param.label);
                         });

// The handheld's build ends the thread with the same outcome.
TEST(MetadataThreadOnMips, EndsWithTheSameOutcome) {
  test_support::TempDir work;
  std::filesystem::create_directories(work.path() / "disc/PSP_GAME");
  std::vector<std::string> args = kDiscArgs;
  args.insert(args.end(), {"--cpu", "mips", "--no-frame"});
  const nlohmann::json report = RunSimJson(work.path(), args);
  ASSERT_EQ(report["pbp_results"].size(), 1u) << report.dump();
  EXPECT_EQ(report["pbp_results"][0]["result"], "no source");
  EXPECT_EQ(report["pbp_results"][0]["error"], "0x80010002");
}

}  // namespace
}  // namespace desktop_test
