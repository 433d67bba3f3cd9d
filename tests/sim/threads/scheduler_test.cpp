// The simulated processor's order: priority first, first come first served
// among equals, and a switch at once when a thread readies one that outranks it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "sim/machine/machine.h"
#include "sim_log.h"

namespace {

using sim_test::Log;
using sim_test::Note;
using sim_test::Scripted;
using ::testing::ElementsAre;

class SchedulerTest : public ::testing::Test {
  sim_test::LogReset reset_;
};

int32_t NoteOnce(const char* name) {
  Note(name);
  return 0;
}

TEST_F(SchedulerTest, SmallestPriorityNumberRunsFirstThenFirstCome) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("a40", 40, [] { return NoteOnce("a40"); }),
                      Scripted("b20", 20, [] { return NoteOnce("b20"); }),
                      Scripted("c40", 40, [] { return NoteOnce("c40"); }),
                      Scripted("d20", 20, [] { return NoteOnce("d20"); })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  EXPECT_THAT(Log(), ElementsAre("b20", "d20", "a40", "c40"));
}

int32_t HighEntry(uint32_t, void*) {
  return NoteOnce("high runs");
}
int32_t PeerEntry(uint32_t, void*) {
  return NoteOnce("peer runs");
}

// The starter keeps the processor over an equal, loses it at once to a higher
// one, and gets it back before the equal one it started earlier.
TEST_F(SchedulerTest, StartSwitchesOnlyToHigherAndPreemptedStaysFirst) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("starter", 30, [] {
    int32_t peer = sceKernelCreateThread("peer", PeerEntry, 30, 4096, 0, nullptr);
    int32_t high = sceKernelCreateThread("high", HighEntry, 29, 4096, 0, nullptr);
    sceKernelStartThread(peer, 0, nullptr);
    Note("started peer");
    sceKernelStartThread(high, 0, nullptr);
    Note("starter back");
    sceKernelDelayThread(10);
    Note("starter after delay");
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000);
  EXPECT_THAT(Log(), ElementsAre("started peer", "high runs", "starter back", "peer runs",
                                 "starter after delay"));
}

int32_t DelayLoopEntry(uint32_t, void* argp) {
  const char* name = static_cast<const char*>(argp);
  for (int i = 0; i < 2; ++i) {
    Note(name);
    sceKernelDelayThread(1000);
  }
  return 0;
}

// Threads woken at the same moment run in the order they began to wait.
TEST_F(SchedulerTest, EqualThreadsWokenTogetherKeepTheirOrder) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("spawner", 50, [] {
    for (const char* name : {"x", "y", "z"}) {
      int32_t id = sceKernelCreateThread(name, DelayLoopEntry, 40, 4096, 0, nullptr);
      sceKernelStartThread(id, 2, const_cast<char*>(name));
    }
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(5000);
  EXPECT_THAT(Log(), ElementsAre("x", "y", "z", "x", "y", "z"));
}

int32_t SleeperEntry(uint32_t, void*) {
  sceKernelDelayThread(1000);
  Note("sleeper runs");
  return 0;
}

// The sleeper's delay ends while it is suspended; it runs only when resumed,
// and then at once, because it outranks the thread that resumes it.
TEST_F(SchedulerTest, SuspendedThreadWaitsForResumeThenPreemptsTheResumer) {
  sim::Scenario scenario;
  scenario.threads = {Scripted("holder", 40, [] {
    int32_t sleeper = sceKernelCreateThread("sleeper", SleeperEntry, 20, 4096, 0, nullptr);
    sceKernelStartThread(sleeper, 0, nullptr);
    sceKernelSuspendThread(sleeper);
    sceKernelDelayThread(5000);
    Note("holder woke");
    sceKernelResumeThread(sleeper);
    Note("holder after resume");
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10000);
  EXPECT_THAT(Log(), ElementsAre("holder woke", "sleeper runs", "holder after resume"));
}

// A resumed thread of equal priority queues behind the ready ones.
TEST_F(SchedulerTest, ResumedEqualGoesToTheBackOfItsQueue) {
  static int32_t target = 0;
  sim::Scenario scenario;
  scenario.threads = {
      Scripted("target", 30, [] { return NoteOnce("target runs"); }),
      Scripted("other", 30, [] { return NoteOnce("other runs"); }),
  };
  sim::Machine machine(scenario);
  for (const sim::ThreadInfo& info : machine.Threads()) {
    if (info.name == "target") target = info.id;
  }
  ASSERT_EQ(sceKernelSuspendThread(target), 0);  // from the test's host thread, before any run
  ASSERT_EQ(sceKernelResumeThread(target), 0);
  machine.RunFor(1000);
  EXPECT_THAT(Log(), ElementsAre("other runs", "target runs"));
}

TEST_F(SchedulerTest, DelaysAdvanceVirtualTimeExactlyAndRunsRepeat) {
  auto play = [] {
    Log().clear();
    sim::Scenario scenario;
    scenario.costs = sim_test::FreeRunning();
    scenario.threads = {Scripted("poller", 20, [] {
      for (int i = 0; i < 600; ++i) sceKernelDelayThread(100000);
      Note("done");
      return 0;
    })};
    sim::Machine machine(scenario);
    machine.RunFor(59999999);
    EXPECT_TRUE(Log().empty());
    machine.RunUntil(60000000);
    EXPECT_EQ(machine.NowUs(), 60000000u);
    return Log();
  };
  EXPECT_THAT(play(), ElementsAre("done"));
  EXPECT_EQ(play(), play());
}

}  // namespace
