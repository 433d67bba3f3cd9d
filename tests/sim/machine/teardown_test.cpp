// Ending a run: threads are stopped wherever they wait, unwound so that what
// they hold is released, and no host thread outlives its machine.
#include <gtest/gtest.h>

#include <memory>

#include "platform/kernel.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"
#include "temp_dir.h"

namespace {

using sim_test::Scripted;

// Counts its own destruction, so a test sees that a stopped thread unwound.
struct Guard {
  static inline int released = 0;
  ~Guard() { ++released; }
};

int32_t HoldAndDelay() {
  auto guard = std::make_unique<Guard>();  // a leak if the thread were dropped
  while (true) sceKernelDelayThread(100000);
}

int32_t HoldAndWaitBlanks() {
  auto guard = std::make_unique<Guard>();
  while (true) sceDisplayWaitVblankStart();
}

int32_t SuspendedEntry(uint32_t, void*) {
  auto guard = std::make_unique<Guard>();
  sceKernelDelayThread(1000);
  return 0;
}

TEST(TeardownTest, StopsThreadsInDelaysVblanksAndSuspendedOnes) {
  Guard::released = 0;
  {
    sim::Scenario scenario;
    scenario.gameThreads = 2;
    scenario.threads = {
        Scripted("delays", 20, HoldAndDelay), Scripted("blanks", 20, HoldAndWaitBlanks),
        Scripted("suspender", 30, []() -> int32_t {
          int32_t id = sceKernelCreateThread("victim", SuspendedEntry, 20, 4096, 0, nullptr);
          sceKernelStartThread(id, 0, nullptr);
          sceKernelSuspendThread(id);
          while (true) sceKernelDelayThread(1000000);
        })};
    sim::Machine machine(scenario);
    machine.RunFor(2000000);
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_EQ(Guard::released, 3);
    for (const sim::ThreadInfo& info : machine.Threads()) {
      EXPECT_TRUE(info.ended) << info.name;
    }
    EXPECT_TRUE(machine.Shutdown());  // idempotent
  }
  EXPECT_EQ(Guard::released, 3);
}

// A thread started but never run exits without running its body.
TEST(TeardownTest, ReadyThreadThatNeverRanExitsWithoutRunning) {
  static bool ran = false;
  sim::Machine machine(sim::Scenario{});
  int32_t id = sceKernelCreateThread(
      "never", [](uint32_t, void*) -> int32_t { return ran = true; }, 20, 4096, 0, nullptr);
  sceKernelStartThread(id, 0, nullptr);
  sceKernelSuspendThread(id);
  EXPECT_TRUE(machine.Shutdown());
  EXPECT_FALSE(ran);
  EXPECT_TRUE(machine.Threads().back().ended);
}

TEST(TeardownTest, DestroyingAnUnrunMachineEndsItsBootThreads) {
  Guard::released = 0;
  {
    sim::Scenario scenario;
    scenario.gameThreads = 3;
    scenario.threads = {Scripted("delays", 20, HoldAndDelay)};
    sim::Machine machine(scenario);
  }
  EXPECT_EQ(Guard::released, 1);
  EXPECT_EQ(sim::CurrentMachine(), nullptr);
}

// Shutdown plays on until no file transfer is under way, then stops.
TEST(TeardownTest, ShutdownWaitsForATransferToEnd) {
  static bool finished = false;
  finished = false;
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.threads = {Scripted("writer", 20, []() -> int32_t {
    sim::CurrentMachine()->scheduler->Wait(sim::WaitKind::Transfer, 5000000);
    finished = true;
    while (true) sceKernelDelayThread(1000000);
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  EXPECT_TRUE(machine.Shutdown());
  EXPECT_TRUE(finished);
  EXPECT_EQ(machine.NowUs(), 5000000u);
}

TEST(TeardownTest, ShutdownGivesUpAfterAMinuteOfTransfer) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("writer", 20, [] {
    sim::CurrentMachine()->scheduler->Wait(sim::WaitKind::Transfer, 3600000000ull);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  EXPECT_FALSE(machine.Shutdown());
  EXPECT_EQ(machine.NowUs(), 60001000u);
  machine.RunFor(1000);  // the run is over
  EXPECT_EQ(machine.NowUs(), 60001000u);
}

// Game threads above every other thread, drawing for ever, leave the rest no
// processor time: the end waits a second, not a minute, for a file a starved
// thread holds open, and says it stalled.
TEST(TeardownTest, ShutdownEndsEarlyWhenOnlyTheDrawingCanRun) {
  sim::Scenario scenario;
  scenario.gameThreads = 16;
  scenario.gamePriority = 8;
  scenario.threads = {Scripted("holder", 20, [] {
    const int32_t fd = sceIoOpen("ms0:/open.bin", kIoWriteOnly | kIoCreate, kIoAccessMode);
    while (fd >= 0) sceKernelDelayThread(10000);
    return 0;
  })};
  test_support::TempDir dir;
  scenario.ms0.root = dir.path();
  sim::Machine machine(scenario);
  machine.RunFor(500000);
  EXPECT_FALSE(machine.Shutdown());
  EXPECT_TRUE(machine.Stalled());
  EXPECT_LT(machine.NowUs(), 3000000u);
}

// Nothing open: the end is quiet, though the drawing never lets every thread wait.
TEST(TeardownTest, ShutdownWithOnlyTheDrawingLeftIsQuiet) {
  sim::Scenario scenario;
  scenario.gameThreads = 16;
  scenario.gamePriority = 8;
  sim::Machine machine(scenario);
  machine.RunFor(500000);
  EXPECT_TRUE(machine.Shutdown());
  EXPECT_TRUE(machine.Stalled());
  EXPECT_LT(machine.NowUs(), 3000000u);
}

TEST(TeardownTest, ManyMachinesInARow) {
  Guard::released = 0;
  for (int i = 0; i < 40; ++i) {
    sim::Scenario scenario;
    scenario.gameThreads = 2;
    scenario.threads = {Scripted("delays", 16, HoldAndDelay),
                        Scripted("late", 40, HoldAndWaitBlanks, 50000)};
    sim::Machine machine(scenario);
    machine.RunFor(static_cast<uint64_t>(i) * 10000);
  }
  EXPECT_EQ(Guard::released, 40 + 35);  // "late" starts from the sixth machine on
}

TEST(TeardownTest, OnlyOneMachineAtATime) {
  sim::Machine first(sim::Scenario{});
  EXPECT_THROW(sim::Machine second(sim::Scenario{}), std::logic_error);
  EXPECT_EQ(sim::CurrentMachine(), &first.state());
}

}  // namespace
