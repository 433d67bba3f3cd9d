// Virtual time as the services show it: vertical blanks, the controller's
// wrapping time stamp and its buttons, and the local clock's calendar.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "sim/devices/devices.h"
#include "sim/machine/machine.h"
#include "sim_log.h"

namespace {

using sim_test::Scripted;
using ::testing::ElementsAre;

// Checks the simulator's virtual time through the services a program sees and through the helpers
// that do the arithmetic. A machine is built from a scenario and played to chosen microseconds,
// after which the controller sample or the clock is read. Blank and calendar arithmetic is also
// tested without a machine, at the values where rounding, wrapping or a carry changes the result.
TEST(TimeTest, VblankWaitEndsAtTheNextBlankStrictlyAfterNow) {
  // Static, so the lambda can reach it without a capture. It outlives the test, so it is emptied
  // in case the test is repeated in one process.
  static std::vector<uint64_t> woke;
  woke.clear();
  sim::Scenario scenario;
  scenario.costs = sim_test::FreeRunning();
  scenario.threads = {Scripted("drawer", 20, [] {
    for (int i = 0; i < 3; ++i) {
      sceDisplayWaitVblankStart();
      CtrlSample sample{};
      sceCtrlPeekBufferPositive(&sample, 1);
      woke.push_back(sample.timeStamp);
    }
    // The third wait ended at 50050 us, so this delay ends at 100000000 us, where a blank falls.
    sceKernelDelayThread(100000000 - 50050);  // lands exactly on blank 5994
    sceDisplayWaitVblankStart();
    CtrlSample sample{};
    sceCtrlPeekBufferPositive(&sample, 1);
    woke.push_back(sample.timeStamp);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(200000000);
  // floor(k * 100000000 / 5994): 16683, 33366, 50050; the wait at blank 5994
  // (100000000 us exactly) goes on to blank 5995.
  EXPECT_THAT(woke, ElementsAre(16683u, 33366u, 50050u, 100016683u));
}

TEST(TimeTest, BlankIndexAndNextBlankAroundTheirEdges) {
  // A period is about 16683.35 us and blank times are rounded down: 16682 is still in period 0 and
  // 16683 opens period 1. The next blank is strictly later, so asking at 16683 gives 33366.
  EXPECT_EQ(sim::VblankIndex(0), 0u);
  EXPECT_EQ(sim::VblankIndex(16682), 0u);
  EXPECT_EQ(sim::VblankIndex(16683), 1u);
  EXPECT_EQ(sim::NextVblankUs(0), 16683u);
  EXPECT_EQ(sim::NextVblankUs(16683), 33366u);
  EXPECT_EQ(sim::VblankIndex(100000000), 5994u);
  EXPECT_EQ(sim::VblankIndex(3600ull * 1000000), 215784u);
}

TEST(TimeTest, ControllerStampWrapsAtTwoToThe32) {
  sim::Scenario scenario;
  // This is 50000 below 2^32. After 100000 us the sum is 2^32 + 50000, and 32 bits keep 50000.
  scenario.stampAtBoot = 0xFFFFFFFFu - 49999;
  sim::Machine machine(scenario);
  EXPECT_EQ(machine.ControllerStamp(), 0xFFFFFFFFu - 49999);
  machine.RunUntil(100000);
  EXPECT_EQ(machine.ControllerStamp(), 50000u);
  CtrlSample sample{};
  EXPECT_EQ(sceCtrlPeekBufferPositive(&sample, 1), 1);
  EXPECT_EQ(sample.timeStamp, 50000u);
  EXPECT_EQ(sample.analogX, 128);
}

TEST(TimeTest, ButtonsAreTheSpansCoveringNow) {
  sim::Scenario scenario;
  // A span includes its start and excludes its end, and overlapping spans combine: at 3999 both
  // buttons are down, at 4000 only the note button.
  scenario.presses = {{kButtonNote, 1000, 5000}, {kButtonCross, 3000, 4000}};
  sim::Machine machine(scenario);
  struct Case {
    uint64_t atUs;
    uint32_t buttons;
  };
  // The times rise because one machine is played on from each case to the next.
  for (Case c :
       {Case{0, 0}, Case{999, 0}, Case{1000, kButtonNote}, Case{3000, kButtonNote | kButtonCross},
        Case{3999, kButtonNote | kButtonCross}, Case{4000, kButtonNote}, Case{5000, 0}}) {
    machine.RunUntil(c.atUs);
    CtrlSample sample{};
    sceCtrlPeekBufferPositive(&sample, 1);
    EXPECT_EQ(sample.buttons, c.buttons) << c.atUs;
  }
}

TEST(TimeTest, ClockCalendarAcrossDaysMonthsYearsAndLeapYears) {
  struct Case {
    sim::DateTime start;
    uint64_t elapsedUs;
    ClockTime expected;
  };
  const uint64_t kSecond = 1000000, kDay = 86400 * kSecond;
  // 2100 is no leap year, as a century must divide by 400, while 2000 is one. In the last row 366
  // days cover all of 2024, and 3723 seconds are 1:02:03.
  const Case cases[] = {
      {{2024, 2, 28, 23, 59, 59}, kSecond, {2024, 2, 29, 0, 0, 0, 0}},
      {{2023, 2, 28, 23, 59, 59}, kSecond, {2023, 3, 1, 0, 0, 0, 0}},
      {{2100, 2, 28, 12, 0, 0}, kDay, {2100, 3, 1, 12, 0, 0, 0}},
      {{2000, 2, 28, 12, 0, 0}, kDay, {2000, 2, 29, 12, 0, 0, 0}},
      {{2023, 12, 31, 23, 59, 59}, kSecond + 500000, {2024, 1, 1, 0, 0, 0, 500000}},
      {{2024, 4, 30, 23, 30, 0}, 1800 * kSecond, {2024, 5, 1, 0, 0, 0, 0}},
      {{2024, 1, 1, 0, 0, 0}, 366 * kDay + 3723 * kSecond + 7, {2025, 1, 1, 1, 2, 3, 7}},
  };
  for (const Case& c : cases) {
    ClockTime t = sim::ClockAfter(c.start, c.elapsedUs);
    EXPECT_THAT(
        (std::vector<uint32_t>{t.year, t.month, t.day, t.hour, t.minute, t.second, t.microsecond}),
        ElementsAre(c.expected.year, c.expected.month, c.expected.day, c.expected.hour,
                    c.expected.minute, c.expected.second, c.expected.microsecond))
        << c.start.year << "-" << c.start.month << "-" << c.start.day;
  }
}

TEST(TimeTest, LocalClockServiceMovesWithVirtualTime) {
  sim::Scenario scenario;
  scenario.clock = {2026, 12, 31, 23, 59, 58};
  sim::Machine machine(scenario);
  // 2.25 s after 23:59:58 is a quarter second into the new year, so every field from second to
  // year carries.
  machine.RunUntil(2250000);
  ClockTime t{};
  ASSERT_EQ(sceRtcGetCurrentClockLocalTime(&t), 0);
  EXPECT_EQ(t.year, 2027);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.microsecond, 250000u);
  EXPECT_LT(sceRtcGetCurrentClockLocalTime(nullptr), 0);
}

}  // namespace
