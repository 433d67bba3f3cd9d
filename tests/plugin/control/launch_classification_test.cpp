// Launch classification: each launch's outcome through the running plugin,
// and the start-module handler's chain and launched-name rules called
// directly.
#include "control/launch_classification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "pbp_builder.h"
#include "platform/ctrl.h"
#include "platform/module.h"
#include "platform/system.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

namespace capture_test {
namespace {

// Runs launches on a simulated handheld and checks what the start-module handler leaves in the
// plugin's shared state: the launch path and the flags for a handled launch, a pending disc or PBP
// identification, and a built shot folder. Some tests install the plugin, let a machine play
// scheduled module starts and button presses, and then inspect the result. Others call the handler
// themselves from a simulated thread, after starting the classification, and read the plugin's
// variables directly. In both, the scenario is filled in before the machine is built from it.
constexpr const char* kEboot = "ms0:/PSP/GAME/abc/EBOOT.PBP";
constexpr int32_t kBootFromMs = 0x40;

// Ended and deleted threads stay in the machine's list, so this counts each thread that ever ran
// under the name, not just the live ones.
int CountThreads(const sim::Machine& machine, const std::string& name) {
  int count = 0;
  for (const sim::ThreadInfo& thread : machine.Threads())
    if (thread.name == name) ++count;
  return count;
}

struct OutcomeCase {
  const char* name;
  int32_t appType;
  int32_t bootFrom;
  std::vector<sim::ModuleStart> modules;  // from 0.5 s on
  // At the end: a shot at 0.2 s built the folder before any module started.
  const char* launchPath;
  // Expected flags, each 0 or 1. A folderBuilt of 0 means the classification dropped the folder of
  // the early shot, so the next shot has to build one again; 1 means that folder stays in use.
  int32_t handled, discPending, ebootPending, folderBuilt;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OutcomeCase; failures then show the case name instead of raw bytes.
void PrintTo(const OutcomeCase& c, std::ostream* out) {
  *out << c.name;
}

// The default of 500 ms puts the start after the press at 200 ms, so the folder exists before the
// handler sees the module. Cases with several modules space them by hand to fix their order.
sim::ModuleStart User(const char* name, uint64_t atMs = 500) {
  return {name, false, atMs * kMs};
}
sim::ModuleStart Kernel(const char* name, uint64_t atMs = 500) {
  return {name, true, atMs * kMs};
}

class LaunchOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(LaunchOutcomeTest, ClassifiesAtTheFirstModuleThatTells) {
  const OutcomeCase& c = GetParam();
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.applicationType = c.appType;
  handheld.scenario.bootFrom = c.bootFrom;
  handheld.scenario.launchFile = kEboot;
  handheld.scenario.moduleStarts = c.modules;
  // Comes before the earliest module start, so there is a built folder for the classification to
  // drop or keep.
  handheld.scenario.presses = {{kButtonNote, 200 * kMs, 250 * kMs}};
  sim::Machine machine(handheld.scenario);
  // Leaves ample time after the last module start of the table, at 700 ms.
  machine.RunUntil(1500 * kMs);

  ModuleInspection module = Inspect(machine);
  EXPECT_STREQ(module.LaunchPath, c.launchPath);
  EXPECT_EQ(module.LaunchHandled, c.handled);
  EXPECT_EQ(module.DiscIdPending, c.discPending);
  EXPECT_EQ(module.EbootIdPending, c.ebootPending);
  EXPECT_EQ(module.ShotFolderBuilt, c.folderBuilt);
  // Proves the early shot was really taken. Without it, a folder flag of 0 could simply mean that
  // no folder was ever built.
  EXPECT_EQ(WriteStreams(machine).size(), 1u);
}

// The first module that tells decides, and later ones change nothing. In LibraryThenLoader,
// sceKernelLibrary at 500 ms only gets the path filled in, aLoader at 600 ms marks the launch
// handled with the disc pending, and MyGame at 700 ms no longer sets the PBP flag. Under type
// 0x200 a kernel module never decides, even one with a loader's name, while under 0x300 the kernel
// module popsman does. A UMD boot has its disc pending although no launch was handled.
INSTANTIATE_TEST_SUITE_P(
    Launches, LaunchOutcomeTest,
    ::testing::Values(
        OutcomeCase{"SystemMenu", 0x100, kBootFromMs, {User("MyGame")}, "", 0, 0, 0, 1},
        OutcomeCase{"BootFromUmd", 0x200, kBootFromUmd, {User("MyGame")}, "", 0, 1, 0, 1},
        OutcomeCase{
            "PopsAtAnyFirstModule", 0x300, kBootFromMs, {Kernel("popsman")}, kEboot, 1, 0, 0, 0},
        OutcomeCase{
            "IsoLoaderEboot", 0x200, kBootFromMs, {User("ISO Loader Eboot")}, kEboot, 1, 1, 0, 0},
        OutcomeCase{"ALoader", 0x200, kBootFromMs, {User("aLoader")}, kEboot, 1, 1, 0, 0},
        OutcomeCase{"OpenIdeaController",
                    0x200,
                    kBootFromMs,
                    {User("OpenIdeaController")},
                    kEboot,
                    1,
                    1,
                    0,
                    0},
        OutcomeCase{"PLoaderGUI", 0x200, kBootFromMs, {User("PLoaderGUI")}, kEboot, 1, 1, 0, 0},
        OutcomeCase{"OwnModule", 0x200, kBootFromMs, {User("MyGame")}, kEboot, 1, 0, 1, 0},
        // Names are compared whole and case-sensitively.
        OutcomeCase{"LowerCaseALoader", 0x200, kBootFromMs, {User("aloader")}, kEboot, 1, 0, 1, 0},
        OutcomeCase{
            "LoaderNameExtended", 0x200, kBootFromMs, {User("aLoaderX")}, kEboot, 1, 0, 1, 0},
        OutcomeCase{
            "LoaderNamePrefix", 0x200, kBootFromMs, {User("ISO Loader")}, kEboot, 1, 0, 1, 0},
        OutcomeCase{"LibraryAndKernelModulesPassedOver",
                    0x200,
                    kBootFromMs,
                    {User("sceKernelLibrary"), Kernel("sceATRAC3plus", 600),
                     Kernel("ISO Loader Eboot", 700)},
                    kEboot,
                    0,
                    0,
                    0,
                    1},
        OutcomeCase{"LibraryThenLoader",
                    0x200,
                    kBootFromMs,
                    {User("sceKernelLibrary"), User("aLoader", 600), User("MyGame", 700)},
                    kEboot,
                    1,
                    1,
                    0,
                    0},
        OutcomeCase{"KernelModuleThenOwn",
                    0x200,
                    kBootFromMs,
                    {Kernel("sceATRAC3plus"), User("MyGame", 600), User("aLoader", 700)},
                    kEboot,
                    1,
                    0,
                    1,
                    0},
        OutcomeCase{
            "OtherApplicationType", 0x400, kBootFromMs, {User("MyGame")}, kEboot, 0, 0, 0, 1}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) { return param.param.name; });

// The classification makes the next shot build its folder again, now under
// the title hash of the launched PBP, and report it as new.
TEST(LaunchFolderTest, ShotAfterClassificationMovesToTheTitleHash) {
  Handheld handheld;
  handheld.InstallModule();
  // The folder's hash comes from this PBP, so the file has to be on the memory stick before the
  // second shot builds its folder.
  handheld.PutFile(kEboot, test_support::SdkPbp("abc"));
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = kEboot;
  handheld.scenario.moduleStarts = {User("MyGame")};
  // A second apart, as a capture takes half of one, and each held for one
  // poll, whenever the polls fall after a capture.
  handheld.scenario.presses = {{kButtonNote, 200 * kMs, 300 * kMs},
                               {kButtonNote, 1000 * kMs, 1100 * kMs},
                               {kButtonNote, 2000 * kMs, 2100 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  std::vector<sim::ShotRecord> shots = WriteStreams(machine);
  ASSERT_EQ(shots.size(), 3u);
  // Searching backwards from position 0 can only match at the start, so a result of 0 means the
  // path begins with this folder. This shot precedes the module start at 500 ms and so falls in
  // the general folder.
  EXPECT_EQ(shots[0].devicePath.rfind("ms0:/PSP/SCREENSHOT/Homebrew/", 0), 0u);
  EXPECT_EQ(shots[1].devicePath.rfind("ms0:/PSP/SCREENSHOT/PS52D34C03/", 0), 0u);
  EXPECT_EQ(shots[2].devicePath.rfind("ms0:/PSP/SCREENSHOT/PS52D34C03/", 0), 0u);
  // One thread for each folder built: the first shot's and the second's. The third shot reuses the
  // second folder and starts none.
  EXPECT_EQ(CountThreads(machine, "PBPThread"), 2);
  // The title hash names only the folder; it is not stored as a game identifier.
  EXPECT_STREQ(Inspect(machine).GameId, "");
}

TEST(LaunchFolderTest, PopsTitleNamedByItsTitleHash) {
  Handheld handheld;
  handheld.InstallModule();
  handheld.PutFile(kEboot, test_support::SdkPbp("abc"));
  handheld.scenario.applicationType = 0x300;
  handheld.scenario.launchFile = kEboot;
  // Starts ahead of the only press, so the first folder built already carries the hash and no
  // earlier one has to be replaced.
  handheld.scenario.moduleStarts = {Kernel("popsman", 100)};
  handheld.scenario.presses = {{kButtonNote, 500 * kMs, 550 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);

  ASSERT_EQ(WriteStreams(machine).size(), 1u);
  EXPECT_EQ(WriteStreams(machine)[0].devicePath.rfind("ms0:/PSP/SCREENSHOT/PS52D34C03/", 0), 0u);
}

// The identification runs only in a poll that sees a button held: with the
// disc identifier pending from boot, nothing is opened until a button is
// pressed, and then the disc is read without any shot.
TEST(IdentificationPollTest, NoFileOpenedWhileNothingIsPressed) {
  Handheld handheld;
  handheld.WriteSettings("KeyTimeout = 0\r\n");  // read at start-up, not created
  handheld.InstallModule();
  handheld.InsertDisc();
  // The identifier ends at the bar and loses its hyphen, giving ABCD12345.
  handheld.PutFile("disc0:/UMD_DATA.BIN", "ABCD-12345|");
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.bootFrom = kBootFromUmd;
  // A button other than the screenshot one: it is enough to make the poll identify the disc, but
  // takes no shot.
  handheld.scenario.presses = {{kButtonCross, 2 * kSecond, 2050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  std::vector<std::string> before, after;
  // Splits the opens at the moment of the press; one at exactly 2 s counts as after it.
  for (const sim::FileOpenRecord& open : machine.FileOpens())
    (open.atUs < 2 * kSecond ? before : after).push_back(open.devicePath);
  EXPECT_EQ(before, std::vector<std::string>{"ms0:/seplugins/Vistrel-png.ini"});
  EXPECT_EQ(after, std::vector<std::string>{"disc0:/UMD_DATA.BIN"});
  EXPECT_STREQ(Inspect(machine).GameId, "ABCD12345");
  EXPECT_TRUE(WriteStreams(machine).empty());
}

// Another plugin's handler, installed before this one: it sees every module
// start, before and after the launch is classified.
struct EarlierPlugin {
  // Static because the handler is a plain function pointer and can carry no state. The list
  // therefore outlives a test and must be cleared before use.
  static inline std::vector<std::string> seen;
  static int32_t Handler(ModuleRecord* module) {
    seen.push_back(module->name);
    return 0;
  }
};

TEST(LaunchChainTest, EveryModuleStartReachesTheEarlierHandler) {
  EarlierPlugin::seen.clear();
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = kEboot;
  handheld.scenario.moduleStarts = {User("sceKernelLibrary"), User("MyGame", 600),
                                    User("aLoader", 700)};
  sim::ThreadSpec earlier;
  earlier.name = "earlier plugin";
  // A lower number is more urgent. This thread has to set its handler before the plugin sets its
  // own, or there would be nothing for the plugin to chain to.
  earlier.priority = 10;
  earlier.userMode = false;
  earlier.body = [] {
    sctrlHENSetStartModuleHandler(EarlierPlugin::Handler);
    return 0;
  };
  handheld.scenario.threads.push_back(earlier);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(1 * kSecond);

  // MyGame settles the launch at 600 ms, yet aLoader at 700 ms still gets through: the handler
  // must keep passing calls on after its own work is over.
  EXPECT_EQ(EarlierPlugin::seen,
            (std::vector<std::string>{"sceKernelLibrary", "MyGame", "aLoader"}));
  EXPECT_EQ(Inspect(machine).EbootIdPending, 1);
}

// Direct calls of the handler, on a handheld of the given launch.
struct Direct {
  static inline std::vector<const ModuleRecord*> records;
  // Returns 7 so that a passed-on result can be told from the 0 given when there is no earlier
  // handler. It keeps only pointers, so the records must outlive the comparison.
  static int32_t Previous(ModuleRecord* module) {
    records.push_back(module);
    return 7;
  }
};

// Zero-filling and copying one byte less than the field keeps the name terminated. The address is
// what marks a kernel module: those lie in the upper half of the address space, with the top bit
// set.
ModuleRecord Record(const char* name, bool kernel = false) {
  ModuleRecord record{};
  std::strncpy(record.name, name, sizeof record.name - 1);
  record.codeAddress = kernel ? 0x88000000u : 0x08804000u;
  return record;
}

// Runs the body as a simulated thread and returns once 100 ms have been played, so the body may
// capture the caller's locals but must finish in that time. The plugin is not installed here;
// bodies start the classification themselves.
void RunDirect(Handheld& handheld, std::function<void()> body) {
  AddDirectThread(handheld.scenario, std::move(body));
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);
}

TEST(OnModuleStartTest, GivesZeroWithoutAnEarlierHandler) {
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  // Starts at -1, so a body that never ran fails the test instead of passing as zero.
  int32_t results[2] = {-1, -1};
  RunDirect(handheld, [&] {
    StartLaunchClassification();
    ModuleRecord record = Record("MyGame");
    results[0] = OnModuleStart(&record);
    // The second call meets an already classified launch, which must give zero as well.
    results[1] = OnModuleStart(&record);
  });
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(results[1], 0);
}

TEST(OnModuleStartTest, PassesEveryCallOnAndGivesTheEarlierResult) {
  Direct::records.clear();
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = kEboot;
  std::vector<int32_t> results;
  // Declared outside the body because their addresses are compared after the run.
  ModuleRecord kernel = Record("sceATRAC3plus", true);
  ModuleRecord own = Record("MyGame");
  ModuleRecord later = Record("aLoader");
  RunDirect(handheld, [&] {
    // Must come before the classification starts, which saves the handler it finds as
    // PreviousStartHandler.
    sctrlHENSetStartModuleHandler(Direct::Previous);
    StartLaunchClassification();
    for (ModuleRecord* record : {&kernel, &own, &later}) results.push_back(OnModuleStart(record));
  });
  EXPECT_EQ(PreviousStartHandler, Direct::Previous);
  EXPECT_EQ(results, (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(Direct::records, (std::vector<const ModuleRecord*>{&kernel, &own, &later}));
  EXPECT_EQ(EbootIdPending, 1);
  EXPECT_EQ(DiscIdPending, 0);
}

struct NameCase {
  const char* name;
  // Characters without the terminator: 127 and the terminator fill 128 bytes, so 128 characters
  // are the first length left out.
  size_t length;
  bool kept;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.name;
}

class LaunchedNameTest : public ::testing::TestWithParam<NameCase> {};

// A name that does not fit is left out, never cut: a cut path could name
// another file.
TEST_P(LaunchedNameTest, FitsWholeOrIsLeftOut) {
  const NameCase& c = GetParam();
  std::string name = "ms0:/PSP/GAME/";
  // The fixed parts take 14 and 10 characters, so a length of 127 needs 103 fillers. A length
  // under 24 would wrap the unsigned count.
  name += std::string(c.length - name.size() - 10, 'x') + "/EBOOT.PBP";
  ASSERT_EQ(name.size(), c.length);
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = name;
  RunDirect(handheld, [&] {
    // The first byte is spared because the handler asks for the name only while the path is empty.
    std::memset(LaunchPath + 1, 'z', sizeof LaunchPath - 1);  // what an overrun would leave
    StartLaunchClassification();
    ModuleRecord record = Record("MyGame");
    OnModuleStart(&record);
  });
  // The bounded length keeps the read inside the array even if the terminator is missing; the
  // leftover filler would then show in the comparison.
  EXPECT_EQ(std::string(LaunchPath, strnlen(LaunchPath, sizeof LaunchPath)),
            c.kept ? name : std::string());
  // A name that was left out does not stop the classification: the PBP identification is still
  // marked pending.
  EXPECT_EQ(EbootIdPending, 1);
}

INSTANTIATE_TEST_SUITE_P(Lengths, LaunchedNameTest,
                         ::testing::Values(NameCase{"Longest", 127, true},
                                           NameCase{"OneTooLong", 128, false},
                                           NameCase{"FarTooLong", 400, false}),
                         [](const ::testing::TestParamInfo<NameCase>& param) {
                           return param.param.name;
                         });

// While unclassified the launched name is asked for only while LaunchPath is
// empty; a path already there stays.
TEST(OnModuleStartTest, FillsLaunchPathOnlyWhileEmpty) {
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = kEboot;
  RunDirect(handheld, [&] {
    StartLaunchClassification();
    std::strcpy(LaunchPath, "ms0:/ISO/earlier.iso");
    // A kernel module leaves the launch unclassified, so only the rule about filling the path is
    // at work.
    ModuleRecord kernel = Record("sceATRAC3plus", true);
    OnModuleStart(&kernel);
  });
  EXPECT_STREQ(LaunchPath, "ms0:/ISO/earlier.iso");
  EXPECT_EQ(LaunchHandled, 0);
}

TEST(OnModuleStartTest, ClassifiedLaunchLeavesLaunchPathAlone) {
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.launchFile = kEboot;
  RunDirect(handheld, [&] {
    StartLaunchClassification();
    ModuleRecord own = Record("MyGame");
    OnModuleStart(&own);
    LaunchPath[0] = '\0';  // as the disc read empties it
    // Set by hand so that a second classification would show: aLoader on an undecided launch would
    // clear this flag, mark the disc pending and fill the emptied path again.
    ShotFolderBuilt = 1;
    ModuleRecord loader = Record("aLoader");
    OnModuleStart(&loader);
  });
  EXPECT_STREQ(LaunchPath, "");
  EXPECT_EQ(DiscIdPending, 0);
  EXPECT_EQ(ShotFolderBuilt, 1);
}

}  // namespace
}  // namespace capture_test
