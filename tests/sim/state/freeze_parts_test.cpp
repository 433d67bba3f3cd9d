// The freeze in its parts: a scripted capture suspends two game threads,
// works between its kernel calls (the processor charged, no call made), maybe
// waits for the blank, and resumes them; each part is where its calls put it
// and the parts add up to the freeze.
#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/rtc.h"
#include "platform/thread.h"
#include "sim/devices/devices.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/state/probes.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"

namespace {

using sim_test::Scripted;

// The work between the calls, in microseconds of the processor.
constexpr uint64_t kBetweenSuspendsUs = 100;  // from the first suspend to the status look
constexpr uint64_t kCopyUs = 200;
constexpr uint64_t kRestoreUs = 300;
constexpr uint64_t kBetweenResumesUs = 50;

struct Script {
  bool flash = false;
  bool statusAfterOtherCall = false;  // a call of no freeze's own before the last hold call
};

Script g_script;
uint64_t g_copyEndUs = 0;  // where the capture's work before the blank wait ended
uint64_t g_blankUs = 0;    // where the blank wait returned
uint64_t g_suspendUs = 0;  // the end of the first suspend: the freeze's start

void Work(uint64_t us) {
  sim::CurrentMachine()->scheduler->Charge(us * sim::kCyclesPerUs);
}

uint64_t Now() {
  return sim::CurrentMachine()->scheduler->NowUs();
}

int32_t CaptureBody() {
  sim::MachineState& machine = *sim::CurrentMachine();
  sceKernelDelayThread(1000);  // the loader starts the game
  int32_t ids[16];
  int32_t count = 0;
  sceKernelGetThreadmanIdList(kThreadListThreads, ids, 16, &count);
  const int32_t first = ids[count - 2];
  const int32_t second = ids[count - 1];
  sim::StreamOpening record;
  record.threadId = sceKernelGetThreadId();
  record.mode = "wb";
  const int index = machine.probes->StreamOpened(record);
  void* frame = nullptr;
  int32_t width = 0, format = 0;
  sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
  sceKernelSuspendThread(first);
  g_suspendUs = Now();
  Work(kBetweenSuspendsUs);
  ClockTime clock{};
  if (g_script.statusAfterOtherCall) sceRtcGetCurrentClockLocalTime(&clock);
  ThreadStatus status{};
  status.size = sizeof status;
  sceKernelReferThreadStatus(second, &status);
  sceKernelSuspendThread(second);
  Work(kCopyUs);
  g_copyEndUs = Now();
  if (g_script.flash) {
    sceDisplayWaitVblankStart();
    g_blankUs = Now();
    Work(kRestoreUs);
  }
  sceKernelResumeThread(first);
  Work(kBetweenResumesUs);
  sceKernelResumeThread(second);
  sceKernelDelayThread(1000);
  machine.probes->StreamClosed(index, 0);
  return 0;
}

sim::ShotRecord Play(Script script) {
  g_script = script;
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.gameThreads = 2;
  scenario.gamePriority = 32;  // below the capture: a resume hands nothing on
  scenario.threads = {Scripted("capturer", 16, CaptureBody)};
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  return machine.Streams().at(0);
}

uint64_t Sum(const sim::FreezeParts& parts) {
  return parts.suspend + parts.copy + parts.flash + parts.restore + parts.resume;
}

TEST(FreezePartsTest, EachPartWhereItsCallsPutIt) {
  // A call of no freeze's own before the last hold call leaves the suspend whole.
  const Script scripts[] = {{false, false}, {true, false}, {false, true}, {true, true}};
  for (const Script& script : scripts) {
    const sim::ShotRecord shot = Play(script);
    const sim::FreezeParts& parts = shot.freezeParts;
    SCOPED_TRACE(testing::Message()
                 << "flash " << script.flash << ", other call " << script.statusAfterOtherCall);
    EXPECT_EQ(Sum(parts), shot.freezeVirtualUs);
    EXPECT_EQ(parts.suspend, kBetweenSuspendsUs);
    EXPECT_EQ(parts.copy, kCopyUs);
    EXPECT_EQ(parts.resume, kBetweenResumesUs);
    if (!script.flash) {
      EXPECT_EQ(parts.flash, 0u);
      EXPECT_EQ(parts.restore, 0u);
      EXPECT_EQ(shot.freezeVirtualUs, kBetweenSuspendsUs + kCopyUs + kBetweenResumesUs);
      continue;
    }
    // The flash is the wait itself: it ends at the blank the wait returned at.
    EXPECT_EQ(g_suspendUs + parts.suspend + parts.copy, g_copyEndUs);
    EXPECT_EQ(g_suspendUs + parts.suspend + parts.copy + parts.flash, g_blankUs);
    EXPECT_EQ(g_blankUs, sim::NextVblankUs(g_copyEndUs));
    EXPECT_GT(parts.flash, 0u);
    EXPECT_EQ(parts.restore, kRestoreUs);
  }
}

}  // namespace
