// The capture probes: the trigger time of a stream, the frame snapshot at the
// query and its comparison at the first resume or at the close; the files
// written, with their open and close times and whether they were removed.
#include "sim/state/probes.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/io.h"
#include "platform/kernel.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"
#include "temp_dir.h"

namespace {

using sim_test::Scripted;

int32_t Idle(uint32_t, void*) {
  while (true) sceKernelDelayThread(1000000);
}

// One capture as the watcher makes it: sample, open, query, touch the frame,
// maybe put it back, then resume a thread or close.
struct Capture {
  const char* mode = "wb";
  bool restore = true;
  bool resume = true;
  bool query = true;
};

Capture g_capture;
int32_t g_opener = 0;

int32_t CaptureBody() {
  sim::MachineState& machine = *sim::CurrentMachine();
  int32_t idle = sceKernelCreateThread("idle", Idle, 40, 4096, 0, nullptr);
  sceKernelStartThread(idle, 0, nullptr);
  sceKernelDelayThread(7000);
  CtrlSample sample{};
  sceCtrlPeekBufferPositive(&sample, 1);
  sceKernelDelayThread(3000);
  sim::StreamOpening record;
  record.threadId = sceKernelGetThreadId();
  record.devicePath = "ms0:/shot.png";
  record.mode = g_capture.mode;
  record.openUs = machine.scheduler->NowUs();
  int index = machine.probes->StreamOpened(record);
  if (!g_capture.query) {  // ended before it read the frame
    machine.probes->StreamClosed(index, 1234);
    return 0;
  }
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
  sceKernelSuspendThread(idle);
  uint32_t* pixel = static_cast<uint32_t*>(frame);
  uint32_t kept = pixel[100];
  pixel[100] = ~kept;  // a capture converts in place
  if (g_capture.restore) pixel[100] = kept;
  if (g_capture.resume) sceKernelResumeThread(idle);
  pixel[100] = ~kept;  // after the compare point: does not count
  machine.probes->StreamClosed(index, 1234);
  return 0;
}

sim::ShotRecord Play(Capture capture) {
  g_capture = capture;
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.threads = {Scripted("capturer", 16, CaptureBody)};
  sim::Machine machine(scenario);
  machine.OnStreamOpen([](const sim::ShotRecord&) {
    g_opener = sim::CurrentMachine()->scheduler->CurrentThreadId();
  });
  machine.RunFor(100000);
  EXPECT_EQ(machine.Streams().size(), 1u);
  return machine.Streams().empty() ? sim::ShotRecord{} : machine.Streams()[0];
}

TEST(ProbesTest, RecordsTriggerCloseAndTheObserverOnTheOpeningThread) {
  sim::ShotRecord record = Play({});
  EXPECT_EQ(record.triggerUs, 7000u);
  EXPECT_EQ(record.openUs, 10000u);
  EXPECT_TRUE(record.closed);
  EXPECT_EQ(record.bytes, 1234u);
  EXPECT_EQ(g_opener, record.threadId);
}

TEST(ProbesTest, FrameComparedAtTheFirstResumeOrAtTheClose) {
  struct Case {
    Capture capture;
    bool queried;
    bool restored;
  };
  const Case cases[] = {
      {{"wb", true, true}, true, true},          // put back before the resume
      {{"wb", false, true}, true, false},        // resumed with the frame changed
      {{"wb", true, false}, true, false},        // no resume: the close sees the later change
      {{"rb", true, true}, false, false},        // a read stream is no capture
      {{"wb", true, true, false}, false, true},  // never read the frame: left as found
  };
  for (const Case& c : cases) {
    sim::ShotRecord record = Play(c.capture);
    EXPECT_EQ(record.frameQueried, c.queried) << c.capture.mode << c.capture.restore;
    EXPECT_EQ(record.frameRestored, c.restored) << c.capture.mode << c.capture.restore;
  }
}

// A freeze is as whole as the last thread list its capture took: the threads
// that list had no place for are the ones left running. Lists taken by other
// threads, or after the close, do not count.
TEST(ProbesTest, ThreadsLeftOutByTheCapturesLastList) {
  struct Case {
    std::vector<int32_t> capacities;  // the lists the capture takes while its stream is open
    bool shortListAfterClose;
    bool shortListByOther;
    bool leavesOut;  // total - 1 left out, else none
  };
  const Case cases[] = {
      {{}, false, false, false},      {{1}, false, false, true},
      {{1, 64}, false, false, false},  // taken again in full
      {{64, 1}, false, false, true},  {{64}, true, true, false},
  };
  for (const Case& c : cases) {
    int32_t total = 0;
    sim::Scenario scenario;
    scenario.costs = sim_test::FreeRunning();
    scenario.threads = {
        Scripted("capturer", 16,
                 [&] {
                   sim::MachineState& machine = *sim::CurrentMachine();
                   sim::StreamOpening record;
                   record.threadId = sceKernelGetThreadId();
                   record.mode = "wb";
                   const int index = machine.probes->StreamOpened(record);
                   int32_t ids[64];
                   for (int32_t capacity : c.capacities)
                     sceKernelGetThreadmanIdList(kThreadListThreads, ids, capacity, &total);
                   sceKernelDelayThread(2000);  // the other thread lists meanwhile
                   machine.probes->StreamClosed(index, 0);
                   if (c.shortListAfterClose)
                     sceKernelGetThreadmanIdList(kThreadListThreads, ids, 1, &total);
                   return 0;
                 }),
        Scripted("other", 20, [&] {
          int32_t ids[1];
          int32_t count = 0;
          if (c.shortListByOther) sceKernelGetThreadmanIdList(kThreadListThreads, ids, 1, &count);
          return 0;
        })};
    sim::Machine machine(scenario);
    machine.RunFor(10000);
    ASSERT_EQ(machine.Streams().size(), 1u);
    const uint32_t expected = c.leavesOut ? static_cast<uint32_t>(total - 1) : 0;
    if (c.leavesOut) {
      EXPECT_GT(total, 1);
    }
    EXPECT_EQ(machine.Streams()[0].threadsLeftOut, expected) << c.capacities.size();
  }
}

// Files opened for writing are recorded from open to close, reads are not,
// and a removal marks the latest write of that file.
TEST(ProbesTest, FilesWrittenFromOpenToCloseAndTheirRemoval) {
  test_support::TempDir dir;
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.costs = sim_test::FreeRunning();  // the file's times are the delays' alone
  int32_t writer = -1;
  scenario.threads = {Scripted("writer", 16, [&] {
    writer = sceKernelGetThreadId();
    sceKernelDelayThread(1000);
    int32_t fd = sceIoOpen("ms0:/kept.bin", kIoReadWrite | kIoCreate | kIoExclusive, kIoAccessMode);
    sceIoWrite(fd, "12345", 5);
    sceKernelDelayThread(2000);
    sceIoClose(fd);
    fd = sceIoOpen("ms0:/kept.bin", kIoReadOnly, kIoAccessMode);
    sceIoClose(fd);
    fd = sceIoOpen("ms0:/gone.bin", kIoWriteOnly | kIoCreate | kIoTruncate, kIoAccessMode);
    sceIoClose(fd);
    sceIoRemove("ms0:/gone.bin");
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(100000);

  std::vector<sim::FileRecord> files = machine.FileWrites();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].devicePath, "ms0:/kept.bin");
  EXPECT_EQ(files[0].hostPath, dir.Sub("ms0") / "kept.bin");
  EXPECT_EQ(files[0].threadId, writer);
  EXPECT_EQ(files[0].flags, kIoReadWrite | kIoCreate | kIoExclusive);
  EXPECT_EQ(files[0].openUs, 1000u);
  EXPECT_TRUE(files[0].closed);
  EXPECT_GE(files[0].closeUs, 3000u);
  EXPECT_EQ(files[0].bytes, 5u);
  EXPECT_FALSE(files[0].removed);
  EXPECT_EQ(files[1].devicePath, "ms0:/gone.bin");
  EXPECT_TRUE(files[1].closed);
  EXPECT_TRUE(files[1].removed);
}

}  // namespace

// A capture beside a game thread that outranks it and draws at every blank:
// the capture holds the frame for 50 ms, in place of its row loop.
struct HeldCapture {
  bool suspend = true;
  bool thawFirst = false;  // resume before the frame is put back
};

HeldCapture g_held;

int32_t HeldCaptureBody() {
  sim::MachineState& machine = *sim::CurrentMachine();
  sceKernelDelayThread(1000);  // the loader starts the game
  int32_t ids[16];
  int32_t count = 0;
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, 16, &count);
  const int32_t game = ids[count - 1];
  sim::StreamOpening record;
  record.threadId = sceKernelGetThreadId();
  record.mode = "wb";
  const int index = machine.probes->StreamOpened(record);
  sceDisplayWaitVblankStart();
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
  if (g_held.suspend) sceKernelSuspendThread(game);
  uint32_t* pixel = static_cast<uint32_t*>(frame);
  pixel[100] = ~pixel[100];
  sceKernelDelayThread(50000);
  if (g_held.thawFirst) sceKernelResumeThread(game);
  pixel[100] = ~pixel[100];
  if (g_held.suspend && !g_held.thawFirst) sceKernelResumeThread(game);
  sceKernelDelayThread(50000);  // the game draws again: no longer the capture's business
  machine.probes->StreamClosed(index, 0);
  return 0;
}

sim::ShotRecord PlayHeld(HeldCapture held) {
  g_held = held;
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.gameThreads = 1;
  scenario.gamePriority = 10;
  scenario.threads = {Scripted("capturer", 16, HeldCaptureBody)};
  sim::Machine machine(scenario);
  machine.RunFor(300000);
  return machine.Streams().at(0);
}

TEST(ProbesTest, DrawsCountFromTheQueryUntilTheFrameIsWholeAgain) {
  const sim::ShotRecord still = PlayHeld({true, false});
  EXPECT_TRUE(still.frameRestored);
  EXPECT_EQ(still.drawsDuringCapture, 0u);
  EXPECT_EQ(still.freezeVirtualUs, 50000u);

  // Three blanks fall inside the 50 ms; the frame never comes back after them.
  const sim::ShotRecord drawnInto = PlayHeld({false, false});
  EXPECT_FALSE(drawnInto.frameRestored);
  EXPECT_GE(drawnInto.drawsDuringCapture, 3u);

  // The game, resumed first, draws before the frame is put back.
  const sim::ShotRecord thawedFirst = PlayHeld({true, true});
  EXPECT_FALSE(thawedFirst.frameRestored);
  EXPECT_GE(thawedFirst.drawsDuringCapture, 1u);
  EXPECT_EQ(thawedFirst.freezeVirtualUs, 50000u);
}
