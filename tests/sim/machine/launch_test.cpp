// The launch: the plugin loader and a stand-in module, the start-module hook,
// the game's drawing threads, the scenario's threads and the system state.
#include "sim/machine/launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "platform/kernel.h"
#include "sim/devices/devices.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"
#include "test_frames.h"

namespace {

using sim_test::Log;
using sim_test::Note;
using sim_test::Scripted;
using ::testing::ElementsAre;

// The threads of these tests write to one shared log; reset_ is built anew with each test's
// fixture.
class LaunchTest : public ::testing::Test {
  sim_test::LogReset reset_;
};

// A stand-in module: module_start starts a priority-16 watcher that records
// the threads around it, creates a helper of its own and then polls.
struct StandIn {
  // The module's entry is a plain function without an object to store into, so what it sees is
  // kept in statics.
  static inline uint32_t argLength = 0;
  static inline std::string argument;
  static inline int calls = 0;
  static inline std::vector<int32_t> startupIds;

  static int32_t Helper(uint32_t, void*) {
    Note("helper");
    return 0;
  }
  // Started by ModuleStart with the module's own argument, which the log shows arriving unchanged
  // through the second start.
  static int32_t Watcher(uint32_t length, void* argp) {
    Note("watcher " + std::to_string(length) + " " + static_cast<const char*>(argp));
    // Room for 64 ids. The service counts all threads, even those it could not store, so copying
    // count of them is right only while there are at most 64.
    int32_t ids[64];
    int32_t count = 0;
    sceKernelGetThreadmanIdList(kThreadListThreads, ids, 64, &count);
    startupIds.assign(ids, ids + count);
    // 32 is weaker than the watcher's 16, so the helper does not run inside this call. It gets its
    // turn after module_start has returned.
    sceKernelStartThread(sceKernelCreateThread("helper", Helper, 32, 4096, 0, nullptr), 0, nullptr);
    while (true) sceKernelDelayThread(100000);
  }
  static int32_t ModuleStart(uint32_t length, void* argp) {
    ++calls;
    argLength = length;
    argument = static_cast<const char*>(argp);
    // The watcher is stronger than the loader thread that runs this function, so it logs its line
    // and goes to sleep before the start call returns.
    int32_t id = sceKernelCreateThread("Vistrel-png", Watcher, 16, 4096, 0, nullptr);
    sceKernelStartThread(id, length, argp);
    Note("module_start returns");
    return 0;
  }
  // Statics keep their values between tests. The length and the argument are not cleared, as
  // ModuleStart overwrites both.
  static void Reset() {
    calls = 0;
    startupIds.clear();
  }
};

// Returns the first match, or null if there is none. The pointer leads into the given vector, so
// that vector has to outlive it; do not pass a temporary.
const sim::ThreadInfo* Named(const std::vector<sim::ThreadInfo>& threads, const std::string& name) {
  for (const sim::ThreadInfo& info : threads) {
    if (info.name == name) return &info;
  }
  return nullptr;
}

TEST_F(LaunchTest, LoaderStartsTheModuleOnceWithItsPathAndTheWatcherPreemptsIt) {
  StandIn::Reset();
  sim::Scenario scenario;
  scenario.plugin = StandIn::ModuleStart;
  scenario.modulePath = "ms0:/seplugins/x.prx";
  scenario.gameThreads = 1;
  // Both threads sleep for 1000 seconds, far beyond the one second of the run, so they are still
  // there at the end. "late" is brought in 5000 microseconds after the start.
  scenario.threads = {Scripted("early", 40, [] { return sceKernelDelayThread(1000000000); }),
                      Scripted(
                          "late", 40, [] { return sceKernelDelayThread(1000000000); }, 5000)};
  sim::Machine machine(scenario);
  machine.RunFor(1000000);

  EXPECT_EQ(StandIn::calls, 1);
  // 20 characters and the terminator, which is why the watcher logs 21.
  EXPECT_EQ(StandIn::argLength, std::strlen("ms0:/seplugins/x.prx") + 1);
  EXPECT_EQ(StandIn::argument, "ms0:/seplugins/x.prx");
  EXPECT_THAT(Log(),
              ElementsAre("watcher 21 ms0:/seplugins/x.prx", "module_start returns", "helper"));

  std::vector<sim::ThreadInfo> threads = machine.Threads();
  // The ids the watcher must have seen when it first ran. The helper, the game's thread and "late"
  // are missing because they were created later.
  std::vector<int32_t> startup;
  for (const char* name :
       {"SceKernelModuleStarter", "early", "SceKernelPluginLoader", "Vistrel-png"}) {
    ASSERT_NE(Named(threads, name), nullptr) << name;
    startup.push_back(Named(threads, name)->id);
  }
  EXPECT_EQ(StandIn::startupIds, startup);

  // Who made a thread and in which mode it runs. Both pass on from the creator, so the helper
  // counts as the plugin's although the watcher made it and not module_start.
  struct Expect {
    const char* name;
    bool byPlugin;
    bool userMode;
  };
  for (Expect e :
       {Expect{"SceKernelPluginLoader", false, false},
        Expect{"SceKernelModuleStarter", false, false}, Expect{"Vistrel-png", true, false},
        Expect{"helper", true, false}, Expect{"game 0", false, true}, Expect{"early", false, true},
        Expect{"late", false, true}}) {
    const sim::ThreadInfo* info = Named(threads, e.name);
    ASSERT_NE(info, nullptr) << e.name;
    EXPECT_EQ(info->byPlugin, e.byPlugin) << e.name;
    EXPECT_EQ(info->userMode, e.userMode) << e.name;
  }
  // Ids rise in order of creation, so this shows that the late thread came after the game's own.
  EXPECT_GT(Named(threads, "late")->id, Named(threads, "game 0")->id);
}

// A stand-in that freezes the game twice and forgets to thaw once.
struct Freezer {
  static inline std::vector<bool> pluginCaller;
  static int32_t Watcher(uint32_t, void*) {
    // Records whether the scheduler takes this thread for the plugin's. ModuleStart does the same
    // on the loader thread, so two entries are expected.
    pluginCaller.push_back(sim::CurrentMachine()->scheduler->CallerIsPlugin());
    sceKernelDelayThread(100000);  // the game threads exist now
    int32_t ids[16];
    int32_t count = 0;
    sceKernelGetThreadmanIdList(kThreadListThreads, ids, 16, &count);
    // The list is in creation order and the game's drawing threads are the newest, so they are its
    // last two entries. A thread created after them would shift both.
    int32_t game0 = ids[count - 2], game1 = ids[count - 1];
    sceKernelSuspendThread(game0);
    sceKernelResumeThread(game0);
    // Game 0 is suspended a second time and not resumed, so it ends with two suspensions against
    // one resume. Game 1 gets one of each.
    sceKernelSuspendThread(game0);
    sceKernelSuspendThread(game1);
    sceKernelResumeThread(game1);
    while (true) sceKernelDelayThread(100000);
  }
  static int32_t ModuleStart(uint32_t length, void* argp) {
    pluginCaller.push_back(sim::CurrentMachine()->scheduler->CallerIsPlugin());
    sceKernelStartThread(sceKernelCreateThread("Vistrel-png", Watcher, 16, 4096, 0, nullptr),
                         length, argp);
    return 0;
  }
};

TEST_F(LaunchTest, CountsThePluginsSuspensionsAndWhatItLeftSuspended) {
  Freezer::pluginCaller.clear();
  sim::Scenario scenario;
  scenario.plugin = Freezer::ModuleStart;
  scenario.gameThreads = 2;
  scenario.threads = {Scripted("game's own", 20, [] {
    // The watcher acts after 100000 microseconds. Waiting for 200000 makes sure that its calls are
    // over, or it would find game 1 already suspended.
    sceKernelDelayThread(200000);
    int32_t ids[16];
    int32_t count = 0;
    sceKernelGetThreadmanIdList(kThreadListThreads, ids, 16, &count);
    sceKernelSuspendThread(ids[count - 1]);  // not the plugin's doing
    sceKernelDelayThread(1000000000);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(500000);
  std::vector<sim::ThreadInfo> threads = machine.Threads();
  const sim::ThreadInfo* game0 = Named(threads, "game 0");
  const sim::ThreadInfo* game1 = Named(threads, "game 1");
  ASSERT_TRUE(game0 != nullptr && game1 != nullptr);
  // The counters cover the plugin's calls only. Game 1 is suspended at the end and still shows one
  // suspension, because the other came from the game.
  EXPECT_EQ(game0->suspendsByPlugin, 2u);
  EXPECT_EQ(game0->resumesByPlugin, 1u);
  EXPECT_EQ(game1->suspendsByPlugin, 1u);
  EXPECT_EQ(game1->resumesByPlugin, 1u);
  EXPECT_TRUE(game1->suspended);
  // Two threads are suspended now, but game 1 was resumed by the plugin and then stopped by the
  // game, so it does not count.
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 1);  // game 0 only
  EXPECT_THAT(Freezer::pluginCaller, ElementsAre(true, true));
  EXPECT_GT(machine.KernelCalls(), 0u);
}

TEST_F(LaunchTest, NoPluginStillBootsTheGame) {
  sim::Scenario scenario;
  scenario.gameThreads = 2;
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  std::vector<sim::ThreadInfo> threads = machine.Threads();
  // The starter, the loader and two drawing threads: the loader is there even without a plugin to
  // load.
  ASSERT_EQ(threads.size(), 4u);
  EXPECT_EQ(threads[3].name, "game 1");
}

struct Hook {
  static inline std::vector<std::string> seen;
  static inline std::vector<int32_t> threads;
  static int32_t First(ModuleRecord* module) {
    // The address is read as signed, so one with its top bit set is negative and marks a kernel
    // module; 0x88000000 would be kernel and 0x08800000 user.
    seen.push_back(std::string(module->name) +
                   (static_cast<int32_t>(module->codeAddress) < 0 ? " kernel" : " user"));
    threads.push_back(sceKernelGetThreadId());
    return 5;
  }
  // Serves as a second, different handler. It is installed after the last run, so its address
  // matters and not its result.
  static int32_t Second(ModuleRecord*) { return 6; }
};

TEST_F(LaunchTest, StartModuleHookSeesEachModuleOnTheStarterThread) {
  Hook::seen.clear();
  Hook::threads.clear();
  static StartModuleHandler previous[2] = {};
  sim::Scenario scenario;
  // The entries are not in order of time. The module due at 1000 has to be seen first, and the two
  // due at 3000 in the order they are listed.
  scenario.moduleStarts = {{"sceKernelLibrary", false, 3000},
                           {"sceATRAC3plus", true, 1000},
                           {"ISO Loader Eboot", false, 3000}};
  scenario.threads = {Scripted("installer", 20, [] {
    // Installed before the first module starts at 1000. The call hands back the handler it
    // replaces, and null here means that there was none.
    previous[0] = sctrlHENSetStartModuleHandler(Hook::First);
    sceKernelDelayThread(2000);
    // At 2000 the hook is between the first module and the other two. Installing the same handler
    // again must neither lose a later module nor report one twice.
    previous[1] = sctrlHENSetStartModuleHandler(Hook::First);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10000);
  EXPECT_EQ(previous[0], nullptr);
  EXPECT_EQ(previous[1], Hook::First);
  EXPECT_THAT(Hook::seen, ElementsAre("sceATRAC3plus kernel", "sceKernelLibrary user",
                                      "ISO Loader Eboot user"));
  std::vector<sim::ThreadInfo> threads = machine.Threads();
  const sim::ThreadInfo* starter = Named(threads, "SceKernelModuleStarter");
  ASSERT_NE(starter, nullptr);
  // The handler runs on the starter for all three modules, not on the thread that installed it.
  EXPECT_THAT(Hook::threads, ElementsAre(starter->id, starter->id, starter->id));
  EXPECT_FALSE(starter->userMode);
  EXPECT_EQ(sctrlHENSetStartModuleHandler(Hook::Second), Hook::First);
}

// Game threads paint the visible 480 x 272 with one colour per frame and
// never touch the bytes past column 480.
TEST_F(LaunchTest, GameThreadsPaintTheVisibleAreaInEveryFormat) {
  const uint32_t kSentinel = 0xA5A5A5A5u;
  for (int32_t format = 0; format <= 3; ++format) {
    sim::Scenario scenario;
    scenario.pixelFormat = format;
    scenario.bufferWidth = 512;
    scenario.gameThreads = 2;
    // Format 3 has 32 bits per pixel and the others 16, so there the sentinel shrinks from
    // 0xA5A5A5A5 to 0xA5A5, the part that a pixel can hold.
    uint32_t stored = format == 3 ? kSentinel : (kSentinel & 0xFFFFu);
    // Fills the whole buffer, hidden columns 480 to 511 included, so a draw that runs over the
    // edge of a row would change a sentinel.
    scenario.frameWords.assign(512 * 272, stored);
    sim::Machine machine(scenario);
    for (uint64_t frame : {5u, 6u}) {
      // Stops right at the blank, when the picture must already be complete in the frame that is
      // read back.
      machine.RunUntil(sim::VblankUs(frame));
      std::vector<uint32_t> words = machine.FrameWords();
      uint32_t colour = sim::GameColour(frame, format);
      for (int row = 0; row < 272; ++row) {
        for (int column = 0; column < 512; ++column) {
          uint32_t want = column < 480 ? colour : stored;
          ASSERT_EQ(words[row * 512 + column], want) << format << " " << row << " " << column;
        }
      }
    }
    // If two frames in a row had the same colour, the loop above could not tell a new picture from
    // a stale one.
    EXPECT_NE(sim::GameColour(5, format), sim::GameColour(6, format));
  }
}

// Frames are numbered over all game threads: two threads, three blanks, six
// frames, the last one shown; nothing past column 480 is touched.
TEST_F(LaunchTest, NoiseFramesAreNumberedOverAllGameThreads) {
  const uint32_t kSentinel = 0xA5A5A5A5u;
  for (int32_t format : {0, 3}) {
    sim::Scenario scenario;
    scenario.pixelFormat = format;
    scenario.gameThreads = 2;
    scenario.gameDraw = sim::GameDraw::Noise;
    const uint32_t stored = format == 3 ? kSentinel : (kSentinel & 0xFFFFu);
    scenario.frameWords.assign(512 * 272, stored);
    sim::Machine machine(scenario);
    // The second thread draws at the third blank once the first one's draw
    // (3.9 ms of processor time) is done.
    machine.RunUntil(sim::VblankUs(3) + 8000);
    // Two threads draw at each of three blanks, so the sixth frame is expected. A count kept by
    // each thread would have reached only 3.
    const std::vector<uint32_t> words = machine.FrameWords();
    for (uint32_t row = 0; row < 272; ++row) {
      for (uint32_t column = 0; column < 512; ++column) {
        // The expected word is worked out for its frame, row and column, so a shifted row or a
        // wrong frame number shows as well as a missing pixel.
        const uint32_t want =
            column < 480 ? test_frames::DrawnNoiseWord(6, row, column, format) : stored;
        ASSERT_EQ(words[row * 512 + column], want) << format << " " << row << " " << column;
      }
    }
  }
}

TEST_F(LaunchTest, NullFrameShowsNothingAndGameThreadsLeaveVideoMemoryAlone) {
  sim::Scenario scenario;
  scenario.nullFrame = true;
  scenario.gameThreads = 1;
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  // Starts as some address that is not null, so the null checked below must have been written by
  // the call.
  void* address = &machine;
  int32_t width = 0, format = -1;
  EXPECT_EQ(sceDisplayGetFrameBuf(&address, &width, &format, kDisplaySyncNextFrame), 0);
  // The width and the format are still reported with a null address, so a caller has to test the
  // address itself before reading pixels.
  EXPECT_EQ(address, nullptr);
  EXPECT_EQ(width, 512);
  EXPECT_EQ(format, 3);
  EXPECT_EQ(machine.FrameWords(), std::vector<uint32_t>(512 * 272, 0));
}

TEST_F(LaunchTest, FrameWordsRoundTripThroughVideoMemory) {
  sim::Scenario scenario;
  scenario.pixelFormat = kPixelFormat5551;
  scenario.bufferWidth = 480;
  sim::Machine machine(scenario);
  std::vector<uint32_t> words(480 * 272);
  // The values soon exceed 16 bits: 9 * 7919 is 71271, which is stored as 5735. That is why the
  // comparison at the end masks with 0xFFFF.
  for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 7919);
  machine.SetFrameWords(words);
  void* address = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&address, &width, &format, kDisplaySyncNextFrame);
  ASSERT_NE(address, nullptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(address);
  // Word 1 is 7919, or 0x1EEF, so byte 2 holds 0xEF and byte 3 holds 0x1E.
  EXPECT_EQ(bytes[2], static_cast<uint8_t>(7919 & 0xFF));  // 16-bit little-endian words
  EXPECT_EQ(bytes[3], static_cast<uint8_t>(7919 >> 8));
  std::vector<uint32_t> back = machine.FrameWords();
  for (size_t i = 0; i < words.size(); ++i) ASSERT_EQ(back[i], words[i] & 0xFFFFu) << i;
}

TEST_F(LaunchTest, FramesTheDisplayCannotShowAreRefused) {
  struct Case {
    int32_t width;
    int32_t format;
    bool accepted;
  };
  // The upper limits fit 2 MiB of video memory. 1927 * 272 * 4 is 2096576 bytes and fits, while
  // 1928 gives 2097664 and does not. At two bytes per pixel the last width that fits is 3855.
  for (Case c :
       {Case{479, 3, false}, Case{480, 3, true}, Case{1927, 3, true}, Case{1928, 3, false},
        Case{3855, 1, true}, Case{3856, 0, false}, Case{512, 4, false}, Case{512, -1, false}}) {
    sim::Scenario scenario;
    scenario.bufferWidth = c.width;
    scenario.pixelFormat = c.format;
    if (c.accepted) {
      // The machine is a temporary and is gone at the end of the statement, so the next case can
      // build its own.
      EXPECT_NO_THROW(sim::Machine{scenario}) << c.width << " " << c.format;
    } else {
      EXPECT_THROW(sim::Machine{scenario}, std::invalid_argument) << c.width << " " << c.format;
    }
  }
}

TEST_F(LaunchTest, StartingPictureMustCoverTheFrameArea) {
  sim::Scenario scenario;
  scenario.bufferWidth = 480;
  // 139264 words, while a width of 480 needs 130560. A picture that is too large is refused too,
  // since its rows would not line up.
  scenario.frameWords.assign(512 * 272, 1);  // sized for another width
  EXPECT_THROW(sim::Machine{scenario}, std::invalid_argument);
  // The constructor threw, so no destructor of the machine runs. The failed start must not leave a
  // current machine behind for later calls to find.
  EXPECT_EQ(sim::CurrentMachine(), nullptr);
}

TEST_F(LaunchTest, SystemStateComesFromTheScenario) {
  sim::Scenario scenario;
  scenario.applicationType = kAppPops;
  scenario.bootFrom = kBootFromUmd;
  scenario.launchFile = "ms0:/PSP/GAME/X/EBOOT.PBP";
  scenario.firmwareVersion = 0x05000010;
  scenario.model = kModelPspGo;
  sim::Machine machine(scenario);
  EXPECT_EQ(sceKernelApplicationType(), kAppPops);
  EXPECT_EQ(sceKernelBootFrom(), kBootFromUmd);
  const char* name = sceKernelInitFileName();
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "ms0:/PSP/GAME/X/EBOOT.PBP");
  // The second call gives the same pointer and not just equal text, so the name stays in one place
  // while the machine lives.
  EXPECT_EQ(sceKernelInitFileName(), name);
  EXPECT_EQ(sceKernelDevkitVersion(), 0x05000010u);
  EXPECT_EQ(sceKernelGetModel(), kModelPspGo);
}

TEST_F(LaunchTest, EmptyLaunchFileGivesNull) {
  // A default scenario names no launch file. The service then gives null and not an empty string,
  // so callers have to check before reading the name.
  sim::Machine machine(sim::Scenario{});
  EXPECT_EQ(sceKernelInitFileName(), nullptr);
}

}  // namespace
