// Every fault the simulated handheld can inject, through the command: each
// --fail kind changes what the report says in the way it names, and a value
// the table does not take stops the command before the run.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

using Json = nlohmann::json;

// The system menu's one shot at 1 s, named by a fixed clock.
const std::vector<std::string> kScenario = {"--clock", "2026-01-01 10:00:00"};
// The clock starts at 10:00:00 and the press comes one second into the run, hence 100001 at the
// end of the name. kScenario passes no --press, so these tests rely on the press the command makes
// by itself.
constexpr const char* kShot = "ms0:/PSP/SCREENSHOT/XMB/20260101100001.png";
constexpr const char* kPscm = "ms0:/PSP/SCREENSHOT/XMB/PSCM.DAT";

// Checks for an empty list first, because indexing past the end of a const Json array is
// undefined. With no result the empty string matches none of the expected texts, so the comparison
// fails with a readable message.
std::string Result(const Json& report) {
  return report["pbp_results"].empty() ? "" : report["pbp_results"][0]["result"].get<std::string>();
}

// True for exactly one shot that was kept. The size comes first so that the index is valid; no
// shots and two shots both give false.
bool ShotKept(const Json& report) {
  return report["shots"].size() == 1 && report["shots"][0]["kept"].get<bool>();
}

// One row of the table: the faults to plan and the check that reads their effect out of the
// report. The label also becomes the test's name, so it must be unique and hold only letters,
// digits or underscores.
struct FaultCase {
  const char* label;
  std::vector<std::string> fail;           // the --fail values
  std::function<void(const Json&)> check;  // what the report says then
};

const FaultCase kFaultCases[] = {
    {"EveryAllocationFails",
     {"alloc@1x1000"},
     [](const Json& r) {
       // A run of 1000 failures from the first allocation on, so neither the shot nor the metadata
       // gets its memory.
       EXPECT_FALSE(ShotKept(r)) << r["shots"];
       EXPECT_EQ(Result(r), "no work block");
     }},
    {"StickFullAfterTheFirstWrite",
     {"write@1"},
     [](const Json& r) {
       EXPECT_FALSE(ShotKept(r)) << r["shots"];
       EXPECT_EQ(Result(r), "incomplete");
     }},
    {"FirstReadFails",
     {"read@1"},
     [](const Json& r) {
       EXPECT_TRUE(ShotKept(r));
       EXPECT_EQ(Result(r), "incomplete");
     }},
    {"ReadOfOnePictureFails",
     {"read@1:ms0:/seplugins/xmb_pic1.png"},
     [](const Json& r) {
       EXPECT_TRUE(ShotKept(r));
       EXPECT_EQ(Result(r), "incomplete");
     }},
    {"OpenFailsWithTheCodeGiven",
     {std::string("open@") + kPscm + "=0x8001001C"},
     [](const Json& r) {
       // The fault names the path of PSCM.DAT alone, so the picture itself is still written and
       // only the metadata result carries the error code.
       EXPECT_TRUE(ShotKept(r));
       EXPECT_EQ(Result(r), "cannot create");
       EXPECT_EQ(r["pbp_results"][0]["error"], "0x8001001C");
     }},
    {"OpenFailsAsNotFoundByDefault",
     {std::string("open@") + kPscm},
     [](const Json& r) { EXPECT_EQ(r["pbp_results"][0]["error"], "0x80010002"); }},
    {"MetadataThreadCannotBeMade",
     {"thread@PBPThread"},
     [](const Json& r) {
       EXPECT_TRUE(ShotKept(r));
       EXPECT_EQ(r["pbp_threads"], 0);
     }},
    {"EncoderThreadCannotBeMade",
     {"thread@PNGThread"},
     [](const Json& r) {
       // ASSERT and not EXPECT: the next line indexes the first shot, which must exist. It leaves
       // only this lambda.
       ASSERT_TRUE(ShotKept(r));
       EXPECT_EQ(r["shots"][0]["path_taken"], "held");
     }},
    // The copy is taken and given back: the shot is held, not lost.
    {"EncoderThreadCannotStart",
     {"start@PNGThread"},
     [](const Json& r) {
       ASSERT_TRUE(ShotKept(r));
       EXPECT_EQ(r["shots"][0]["path_taken"], "held");
       EXPECT_TRUE(r["shots"][0]["frame_restored"].get<bool>());
       EXPECT_EQ(r["threads_left_suspended"], 0);
     }},
    {"PeeksEmptyOverThePress",
     {"peeks@0.5:1.5"},
     [](const Json& r) { EXPECT_TRUE(r["shots"].empty()) << r["shots"]; }},
    {"FailuresOnlyBeforeUntil",
     {"write@1", "until@0.5"},
     [](const Json& r) {
       // The first write would fail, but the plan ends at 0.5 s and the press comes at 1 s, so the
       // run ends like one without faults.
       EXPECT_TRUE(ShotKept(r));
       EXPECT_EQ(Result(r), "written");
     }},
};

class FailOption : public testing::TestWithParam<FaultCase> {};

TEST_P(FailOption, ReachesTheHandheld) {
  const FaultCase& c = GetParam();
  test_support::TempDir work;
  std::vector<std::string> args = kScenario;
  for (const std::string& fail : c.fail) {
    args.push_back("--fail");
    args.push_back(fail);
  }
  const Json report = RunSimJson(work.path(), args);
  // The peeks case must have no shot, and its own check says so. For the others the name is
  // compared only if a shot exists, since some faults may leave none. Making one side a
  // std::string compares the text of the labels and not their addresses.
  if (c.label != std::string("PeeksEmptyOverThePress") && !report["shots"].empty()) {
    const std::string path = report["shots"][0]["path"].get<std::string>();
    // rfind with position 0 is a test for a prefix: the reported path has to begin with kShot.
    EXPECT_EQ(path.rfind(kShot, 0), 0u) << path;
  }
  c.check(report);
}

INSTANTIATE_TEST_SUITE_P(EachFault, FailOption, testing::ValuesIn(kFaultCases),
                         [](const testing::TestParamInfo<FaultCase>& tested) {
                           return std::string(tested.param.label);
                         });

// The same scenario without a fault keeps its shot and writes its PSCM.DAT:
// what each case sees comes from its fault.
TEST(FailOption, NoneGivenFailsNothing) {
  test_support::TempDir work;
  const Json report = RunSimJson(work.path(), kScenario);
  EXPECT_TRUE(ShotKept(report));
  EXPECT_EQ(Result(report), "written");
  EXPECT_EQ(report["shots"][0]["path_taken"], "quick");
}

struct BadFault {
  const char* label;
  std::vector<std::string> fail;
  // A piece of the message that tells this mistake from the others. For example 0x00010002 is
  // refused as a code, while 0x80010002, with its top bit set, is what the report shows for a
  // failed open.
  const char* says;
};

const BadFault kBadFaults[] = {
    {"NoSuchFault", {"disk@1"}, "no fault"},
    {"CountZero", {"write@0"}, "start at 1"},
    {"NoValue", {"write"}, "needs @K"},
    {"CountNotANumber", {"read@one"}, "not a whole number"},
    {"RunZero", {"alloc@2x0"}, "start at 1"},
    {"CodeNotHex", {"open@ms0:/a=123"}, "kernel error code"},
    {"CodeNotAnError", {"open@ms0:/a=0x00010002"}, "kernel error code"},
    {"NoPath", {"open@=0x80010002"}, "device path"},
    {"NoThreadName", {"thread@"}, "thread name"},
    {"NoStartName", {"start@"}, "thread name"},
    {"PeeksEndFirst", {"peeks@2:1"}, "ends before it begins"},
    {"UntilZero", {"until@0"}, "plan nothing"},
    {"SameFaultTwice", {"write@1", "write@2"}, "twice"},
};

class BadFailOption : public testing::TestWithParam<BadFault> {};

TEST_P(BadFailOption, StopsTheCommandNamingIt) {
  const BadFault& c = GetParam();
  test_support::TempDir work;
  std::vector<std::string> args;
  // Each value gets its own --fail, which is how SameFaultTwice gives the same kind two times.
  for (const std::string& fail : c.fail) {
    args.push_back("--fail");
    args.push_back(fail);
  }
  const CommandResult result = RunSim(work.path(), args);
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err.rfind("vistrel-sim: --fail: ", 0), 0u) << result.err;
  EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
  // The values are checked before the memory stick's folder is made, so a refused command leaves
  // no ms0 behind.
  EXPECT_FALSE(std::filesystem::exists(work.path() / "ms0")) << "nothing before the run";
}

INSTANTIATE_TEST_SUITE_P(Values, BadFailOption, testing::ValuesIn(kBadFaults),
                         [](const testing::TestParamInfo<BadFault>& tested) {
                           return std::string(tested.param.label);
                         });

// --help lists every fault, what it does on the lines below it.
TEST(FailOption, HelpListsEveryFault) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--help"});
  ASSERT_EQ(result.status, 0);
  // The line breaks on both sides make each fault a whole line of its own, indented by two, with
  // its description indented by six below it. A new fault in the command needs an entry here too.
  for (const char* fault : {"alloc@K[xN]", "write@K", "read@K[:PATH]", "open@PATH[=CODE]",
                            "thread@NAME", "start@NAME", "peeks@FROM[:UNTIL]", "until@SECONDS"})
    EXPECT_NE(result.out.find(std::string("\n  ") + fault + "\n      "), std::string::npos)
        << fault;
}

}  // namespace
}  // namespace desktop_test
