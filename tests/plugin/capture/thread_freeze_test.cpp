// Holding the application still: threads created after the watcher started
// are suspended for each capture and resumed after it; nobody else's are.
#include "capture/thread_freeze.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "control/watcher.h"
#include "handheld.h"
#include "platform/ctrl.h"
#include "platform/thread.h"

namespace capture_test {
namespace {

int32_t IdleMain(uint32_t, void*) {
  for (;;) sceKernelDelayThread(10 * kMs);
}

sim::ThreadSpec IdleThread(const std::string& name, uint64_t startUs) {
  sim::ThreadSpec thread;
  thread.name = name;
  thread.startUs = startUs;
  thread.body = [] { return IdleMain(0, nullptr); };
  return thread;
}

const sim::ThreadInfo* Find(const std::vector<sim::ThreadInfo>& threads, const std::string& name) {
  for (const sim::ThreadInfo& thread : threads)
    if (thread.name == name) return &thread;
  return nullptr;
}

class ThreadFreezeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDefaultSettings();
    handheld.InstallModule();
  }

  Handheld handheld;
};

TEST_F(ThreadFreezeTest, GameHeldStillDuringEveryShotAndRunningAfterIt) {
  // Shots more than a second apart, so that each keeps a file of its own.
  handheld.WriteSettings("KeyTimeout = 1000000\r\n");
  handheld.scenario.gameThreads = 3;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 5 * kSecond}};
  sim::Machine machine(handheld.scenario);
  // The game leaves the encoder little time: the last shot's file closes
  // after the press.
  machine.RunUntil(7 * kSecond);

  // The game repaints in a new colour at every vertical blank, so a shot of
  // one colour was taken while it was held still.
  std::vector<std::filesystem::path> shots = ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
  size_t captures = WriteStreams(machine).size();
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(shots.size(), captures);
  for (const std::filesystem::path& shot : shots) {
    DecodedPng png = ReadPng(shot);
    ASSERT_TRUE(png.ok) << shot;
    for (size_t i = 3; i < png.rgb.size(); ++i)
      ASSERT_EQ(png.rgb[i], png.rgb[i % 3]) << shot << " byte " << i;
  }
  std::vector<sim::ThreadInfo> threads = machine.Threads();
  for (int i = 0; i < 3; ++i) {
    const sim::ThreadInfo* game = Find(threads, "game " + std::to_string(i));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->suspendsByPlugin, captures);
    EXPECT_EQ(game->resumesByPlugin, captures);
  }
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
  // The game drew again after the last shot.
  uint32_t last = machine.FrameWords()[0];
  machine.RunFor(100 * kMs);
  EXPECT_NE(machine.FrameWords()[0], last);
}

// Suspends a thread of its own making before the shot, as a debugger might.
int32_t SuspendedByOthersMain(uint32_t, void*) {
  return IdleMain(0, nullptr);
}

TEST_F(ThreadFreezeTest, OnlyThreadsStartedLaterAreTouched) {
  handheld.scenario.threads.push_back(IdleThread("at boot", 0));
  handheld.scenario.threads.push_back(IdleThread("later", 500 * kMs));
  sim::ThreadSpec suspender;
  suspender.name = "suspender";
  suspender.startUs = 600 * kMs;
  suspender.body = [] {
    int32_t id =
        sceKernelCreateThread("held by others", SuspendedByOthersMain, 40, 4096, 0, nullptr);
    sceKernelStartThread(id, 0, nullptr);
    sceKernelSuspendThread(id);
    return 0;
  };
  handheld.scenario.threads.push_back(suspender);
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 2 * kSecond}};  // two captures
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(3 * kSecond);

  std::vector<sim::ThreadInfo> threads = machine.Threads();
  size_t captures = WriteStreams(machine).size();
  ASSERT_GE(captures, 2u);
  const sim::ThreadInfo* atBoot = Find(threads, "at boot");
  const sim::ThreadInfo* later = Find(threads, "later");
  const sim::ThreadInfo* held = Find(threads, "held by others");
  const sim::ThreadInfo* watcher = Find(threads, "Vistrel-png");
  ASSERT_TRUE(atBoot && later && held && watcher);
  EXPECT_EQ(atBoot->suspendsByPlugin, 0u);
  EXPECT_EQ(watcher->suspendsByPlugin, 0u);
  EXPECT_EQ(later->suspendsByPlugin, captures);
  EXPECT_EQ(later->resumesByPlugin, captures);
  EXPECT_FALSE(later->suspended);
  EXPECT_TRUE(held->suspended);
  EXPECT_EQ(held->suspendsByPlugin, 0u);
  EXPECT_EQ(held->resumesByPlugin, 0u);
}

// More threads than the module's own list of 64 holds: the freeze takes a
// list that holds them all, holds every one of them still and gives the list
// back after the thaw.
TEST_F(ThreadFreezeTest, MoreThan64ThreadsAreAllHeldFromAListOfTheirOwn) {
  constexpr int kLater = 70;
  for (int i = 0; i < kLater; ++i)
    handheld.scenario.threads.push_back(IdleThread("later " + std::to_string(i), 500 * kMs));
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);
  std::vector<uint64_t> before = PartitionBytes(machine);
  machine.RunUntil(2 * kSecond);

  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].threadsLeftOut, 0u);
  EXPECT_TRUE(ReadPng(writes[0].hostPath).ok);
  int held = 0;
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name.rfind("later ", 0) != 0) continue;
    ++held;
    EXPECT_EQ(thread.suspendsByPlugin, 1u) << thread.name;
    EXPECT_EQ(thread.resumesByPlugin, 1u) << thread.name;
  }
  EXPECT_EQ(held, kLater);
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
  EXPECT_EQ(PartitionBytes(machine), before);
}

// More threads at start-up than a list of 64 holds: none of them is ever
// held, the game's threads are.
TEST_F(ThreadFreezeTest, StartupThreadsBeyond64AreNeverHeld) {
  constexpr int kAtBoot = 70;
  for (int i = 0; i < kAtBoot; ++i)
    handheld.scenario.threads.push_back(IdleThread("at boot " + std::to_string(i), 0));
  handheld.scenario.threads.push_back(IdleThread("later", 500 * kMs));
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);

  ASSERT_EQ(WriteStreams(machine).size(), 1u);
  int atBoot = 0;
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name.rfind("at boot ", 0) != 0) continue;
    ++atBoot;
    EXPECT_EQ(thread.suspendsByPlugin, 0u) << thread.name;
  }
  EXPECT_EQ(atBoot, kAtBoot);
  EXPECT_EQ(Find(machine.Threads(), "later")->suspendsByPlugin, 1u);
}

// A thread above the freezing one makes a thread at every chance it gets
// while the freeze lists and suspends: 70 threads exist before, so the list
// is a block of its own, and the freeze must hold the threads made after its
// first list too.
TEST(ThreadFreezeDirectTest, ThreadsMadeWhileTheFreezeListsAreHeldToo) {
  UseDefaultSettings();
  Handheld handheld;
  for (int i = 0; i < 70; ++i)
    handheld.scenario.threads.push_back(IdleThread("later " + std::to_string(i), 100 * kMs));
  // Above the direct thread's 20.
  handheld.scenario.threads.push_back(ThreadMaker(1, 200, 8, 200 * kMs));
  sim::Machine* machine = nullptr;
  int32_t frozen = -1;
  int running = -1, suspended = -1;
  AddDirectThread(handheld.scenario, [&] {
    RecordStartupThreads();
    sceKernelDelayThread(200 * kMs);
    frozen = FreezeThreads();
    running = suspended = 0;
    for (const sim::ThreadInfo& t : machine->Threads()) {
      if (t.name != "made" && t.name != "creator" && t.name.rfind("later ", 0) != 0) continue;
      (t.suspended ? suspended : running) += 1;
    }
    ThawThreads();
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_EQ(frozen, 1);
  EXPECT_EQ(running, 0) << suspended << " suspended";
  EXPECT_GT(suspended, 71);  // some made during the freeze
  EXPECT_EQ(m.ThreadsLeftSuspendedByPlugin(), 0);
}

// No memory for a list of every thread: the freeze suspends nobody and says
// so, and the thaw after it resumes nobody.
TEST(ThreadFreezeDirectTest, NoListForEveryThreadHoldsNoneStill) {
  UseDefaultSettings();
  Handheld handheld;
  for (int i = 0; i < 70; ++i)
    handheld.scenario.threads.push_back(IdleThread("later " + std::to_string(i), 100 * kMs));
  handheld.scenario.partitionSizes[2] = 0;  // a direct caller's blocks come from partition 2
  sim::Machine* machine = nullptr;
  int32_t frozen = -1;
  uint8_t flag = 1;
  int suspended = -1;
  AddDirectThread(handheld.scenario, [&] {
    RecordStartupThreads();
    sceKernelDelayThread(200 * kMs);
    frozen = FreezeThreads();
    flag = ThreadsFrozen;
    suspended = 0;
    for (const sim::ThreadInfo& thread : machine->Threads())
      if (thread.suspended) ++suspended;
    ThawThreads();
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_EQ(frozen, 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(suspended, 0);
}

// Direct calls: a second freeze must not rebuild the list from threads that
// are suspended by then, and a thaw with nothing frozen resumes nobody.
TEST(ThreadFreezeDirectTest, FreezeTwiceThenThawResumesAndIdleThawDoesNothing) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.threads.push_back(IdleThread("later", 100 * kMs));
  sim::Machine* machine = nullptr;
  bool frozenTwice = false;
  bool runningAfterThaw = false;
  bool heldAfterIdleThaw = false;
  AddDirectThread(handheld.scenario, [&] {
    RecordStartupThreads();
    sceKernelDelayThread(200 * kMs);
    auto laterSuspended = [&] { return Find(machine->Threads(), "later")->suspended; };
    FreezeThreads();
    FreezeThreads();
    frozenTwice = laterSuspended();
    ThawThreads();
    runningAfterThaw = !laterSuspended();
    int32_t ids[kMaxThreadIds];
    int32_t count = 0;
    sceKernelGetThreadmanIdList(kThreadListThreads, ids, kMaxThreadIds, &count);
    for (int32_t i = 0; i < std::min(count, kMaxThreadIds); ++i) {
      ThreadStatus status{};
      status.size = sizeof status;
      sceKernelReferThreadStatus(ids[i], &status);
      if (std::string(status.name) == "later") sceKernelSuspendThread(ids[i]);
    }
    ThawThreads();
    heldAfterIdleThaw = laterSuspended();
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_TRUE(frozenTwice);
  EXPECT_TRUE(runningAfterThaw);
  EXPECT_TRUE(heldAfterIdleThaw);
}

}  // namespace
}  // namespace capture_test
