// The plugin loader and the lists on the stick: the module starts in a
// launch when a list for that kind of launch names it and says on; a line
// that does not parse is skipped; a stick without lists starts it always.
#include "sim/machine/plugin_lists.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/system.h"
#include "sim/machine/machine.h"
#include "temp_dir.h"

namespace {

// Must name the same file as kModuleFile below, once with the device name and once relative to the
// stick's root. If they drift apart, the cases that write the file no longer provide the module
// the scenario asks for.
constexpr const char* kModule = "ms0:/seplugins/Vistrel-png.prx";

// Takes the place of the module's entry point and records how it was called. Its members are
// static, so what one test leaves is still there in the next one in the same process.
struct Starts {
  static inline int calls = 0;
  static inline std::string argument;
  static int32_t ModuleStart(uint32_t, void* argp) {
    ++calls;
    // Copies the bytes up to the terminating zero, so the text can be compared after the caller's
    // buffer is gone. The size passed as the first parameter is not looked at.
    argument = static_cast<const char*>(argp);
    return 0;
  }
};

struct ListCase {
  const char* name;
  std::map<std::string, std::string> files;  // below the stick's root
  int32_t applicationType;
  bool fromUmd;
  bool started;
  const char* said;  // in a line's outcome or the why, when not empty
};

// googletest finds this by argument-dependent lookup, so it has to stay in ListCase's namespace.
// Without it a failure would print the parameter as raw bytes.
void PrintTo(const ListCase& c, std::ostream* out) {
  *out << c.name;
}

const char* const kModuleFile = "seplugins/Vistrel-png.prx";
constexpr int32_t kXmb = kAppSystemMenu, kGame = kAppGame, kPops = kAppPops;

// vsh.txt, game.txt and pops.txt each serve one kind of launch and hold a path and a 1 or 0.
// PLUGINS.TXT serves them all and puts a run level at the front of each line. A missing module
// file matters once a list names it: NoListNoFileStillStarts expects a start, NamedButMissing does
// not.
const ListCase kCases[] = {
    {"NoListStartsInAGame", {{kModuleFile, "m"}}, kGame, false, true, ""},
    {"NoListNoFileStillStarts", {}, kPops, false, true, ""},
    {"KindListOn",
     {{kModuleFile, "m"}, {"seplugins/vsh.txt", "ms0:/seplugins/Vistrel-png.prx 1\n"}},
     kXmb,
     false,
     true,
     "starts the module"},
    {"KindListOff",
     {{kModuleFile, "m"}, {"seplugins/game.txt", "ms0:/seplugins/Vistrel-png.prx 0"}},
     kGame,
     false,
     false,
     "is off for a game launch"},
    {"OnlyAnotherKindsList",
     {{kModuleFile, "m"}, {"seplugins/vsh.txt", "ms0:/seplugins/Vistrel-png.prx 1\n"}},
     kGame,
     false,
     false,
     "no list line for a game launch names ms0:/seplugins/Vistrel-png.prx"},
    {"CaseOfTheListAndPathIgnored",
     {{kModuleFile, "m"}, {"SEPLUGINS/POPS.TXT", "MS0:/SEPLUGINS/VISTREL-PNG.PRX 1\r\n"}},
     kPops,
     false,
     true,
     ""},
    {"ByteOrderMarkAndCrLf",
     {{kModuleFile, "m"},
      {"seplugins/pops.txt", "\xEF\xBB\xBFms0:/seplugins/Vistrel-png.prx 1\r\n"}},
     kPops,
     false,
     true,
     ""},
    {"UnparsedLinesSkippedTheNextCounts",
     {{kModuleFile, "m"},
      {"seplugins/game.txt",
       "# mine\n\njunk\nms0:/seplugins/Vistrel-png.prx yes\n"
       "ms0:/seplugins/Vistrel-png.prx 1\n"}},
     kGame,
     false,
     true,
     "skipped: its state is neither 1 nor 0"},
    {"OneListGameOn",
     {{kModuleFile, "m"}, {"seplugins/PLUGINS.TXT", "game, ms0:/seplugins/Vistrel-png.prx, on\n"}},
     kGame,
     false,
     true,
     ""},
    {"OneListGameOff",
     {{kModuleFile, "m"},
      {"seplugins/PLUGINS.TXT", "game , ms0:/seplugins/Vistrel-png.prx , OFF\n"}},
     kGame,
     false,
     false,
     "is off"},
    {"OneListVshIsNotPops",
     {{kModuleFile, "m"}, {"seplugins/PLUGINS.TXT", "vsh, ms0:/seplugins/Vistrel-png.prx, on\n"}},
     kPops,
     false,
     false,
     "no list line for a POPS launch"},
    {"OneListAlways",
     {{kModuleFile, "m"},
      {"seplugins/PLUGINS.TXT", "always, ms0:/seplugins/Vistrel-png.prx, on\n"}},
     kPops,
     false,
     true,
     ""},
    {"UmdFromTheUmd",
     {{kModuleFile, "m"}, {"seplugins/PLUGINS.TXT", "umd, ms0:/seplugins/Vistrel-png.prx, on\n"}},
     kGame,
     true,
     true,
     ""},
    {"UmdNotForAGameFromTheStick",
     {{kModuleFile, "m"}, {"seplugins/PLUGINS.TXT", "umd, ms0:/seplugins/Vistrel-png.prx, on\n"}},
     kGame,
     false,
     false,
     ""},
    {"OneListBadLinesSkipped",
     {{kModuleFile, "m"},
      {"seplugins/PLUGINS.TXT",
       "game ms0:/seplugins/Vistrel-png.prx on\nhomebrew, "
       "ms0:/seplugins/Vistrel-png.prx, on\ngame, , on\n"
       "game, ms0:/seplugins/Vistrel-png.prx, maybe\n"}},
     kGame,
     false,
     false,
     "unknown run level \"homebrew\""},
    {"NamedButMissing",
     {{"seplugins/game.txt", "ms0:/seplugins/Vistrel-png.prx 1\n"}},
     kGame,
     false,
     false,
     "names ms0:/seplugins/Vistrel-png.prx, which does not exist"},
    {"AnotherPluginIsNotOurs",
     {{kModuleFile, "m"},
      {"seplugins/other.prx", "o"},
      {"seplugins/game.txt", "ms0:/seplugins/other.prx 1\n"}},
     kGame,
     false,
     false,
     "another plugin"},
    {"AnotherPluginNamesTheOptionThatChoosesOurs",
     {{kModuleFile, "m"},
      {"seplugins/other.prx", "o"},
      {"seplugins/PLUGINS.TXT", "game, ms0:/seplugins/other.prx, on\n"}},
     kGame,
     false,
     false,
     "starts only ms0:/seplugins/Vistrel-png.prx (--module-path)"},
};

class PluginListsTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(PluginListsTest, StartsTheModuleAsTheListsSay) {
  const ListCase& c = GetParam();
  test_support::TempDir dir;
  // The files go under the directory that becomes ms0's root, so the key seplugins/game.txt is
  // ms0:/seplugins/game.txt to the machine.
  for (const auto& [name, bytes] : c.files)
    test_support::WriteHostFile(dir.path() / "ms0" / name, bytes);
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.applicationType = c.applicationType;
  // UmdFromTheUmd and UmdNotForAGameFromTheStick have the same files and application type; this
  // value alone decides whether their umd line applies.
  scenario.bootFrom = c.fromUmd ? kBootFromUmd : 0;
  scenario.modulePath = kModule;
  scenario.plugin = Starts::ModuleStart;
  // The count outlives a case, so without this a case that expects no start would see the 1 of an
  // earlier case.
  Starts::calls = 0;
  // Declared outside the block so that the report is still there once the machine has been
  // destroyed and the checks run.
  sim::PluginListsReport lists;
  {
    sim::Machine machine(scenario);
    machine.RunUntil(100000);
    lists = machine.PluginLists();
  }
  // Exactly one call is wanted, so a module started twice fails as well.
  EXPECT_EQ(Starts::calls, c.started ? 1 : 0);
  EXPECT_EQ(lists.start, c.started);
  std::string said = lists.why;
  // The line break between outcomes keeps a phrase from matching across the end of one and the
  // start of the next.
  for (const sim::PluginListLine& line : lists.lines) said += "\n" + line.outcome;
  EXPECT_NE(said.find(c.said), std::string::npos) << said;
  // The why is filled just when the module stays out. In UnparsedLinesSkippedTheNextCounts the
  // module starts, so the expected "skipped" text has to come from a line's outcome.
  EXPECT_EQ(lists.why.empty(), c.started) << lists.why;
}

// The case name becomes part of the test's name, so googletest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Lists, PluginListsTest, ::testing::ValuesIn(kCases),
                         [](const auto& each) { return std::string(each.param.name); });

// Custom firmware hands the module the path as the list spells it.
TEST(PluginListsPath, TheModuleGetsThePathAsTheListGivesIt) {
  test_support::TempDir dir;
  test_support::WriteHostFile(dir.path() / "ms0/seplugins/Vistrel-png.prx", "m");
  // Blanks around the line and a tab before the state check that the path is trimmed, while the
  // capital SEPLUGINS differs from kModule. The application type is left at its default, which has
  // to be a kind of launch that vsh.txt serves.
  test_support::WriteHostFile(dir.path() / "ms0/seplugins/vsh.txt",
                              "  ms0:/SEPLUGINS/Vistrel-png.prx\t1  \n");
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.modulePath = kModule;
  scenario.plugin = Starts::ModuleStart;
  sim::Machine machine(scenario);
  machine.RunUntil(100000);
  // No other test here uses this exact spelling, so an argument left by an earlier start cannot
  // satisfy the check.
  EXPECT_EQ(Starts::argument, "ms0:/SEPLUGINS/Vistrel-png.prx");
}

// On a PSP go the lists on the internal storage count as the stick's do.
TEST(PluginListsPath, AListOnThePspGosStorageStartsTheModuleThere) {
  test_support::TempDir dir;
  test_support::WriteHostFile(dir.path() / "ef0/seplugins/Vistrel-png.prx", "m");
  test_support::WriteHostFile(dir.path() / "ef0/SEPLUGINS/PLUGINS.TXT",
                              "vsh, ef0:/seplugins/Vistrel-png.prx, on\n");
  sim::Scenario scenario;
  scenario.model = 4;
  // The stick is present but nothing is written below it, so both the list and the module can come
  // only from ef0.
  scenario.ms0.root = dir.Sub("ms0");
  scenario.ef0.root = dir.Sub("ef0");
  // Has to name the ef0 path the list line names; with kModule the line would be about another
  // plugin.
  scenario.modulePath = "ef0:/seplugins/Vistrel-png.prx";
  scenario.plugin = Starts::ModuleStart;
  Starts::calls = 0;
  sim::Machine machine(scenario);
  machine.RunUntil(100000);
  EXPECT_EQ(Starts::calls, 1);
}

}  // namespace
