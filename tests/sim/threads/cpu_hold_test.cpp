// Running code costs virtual time: kernel calls, bytes moved and video-memory
// pages first touched after a frame query are charged to the caller, events
// fire as the charge passes them, and a thread they ready that outranks the
// caller takes the processor at that kernel call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/kernel.h"
#include "platform/stream.h"
#include "sim/devices/devices.h"
#include "sim/machine/machine.h"
#include "sim/state/machine_state.h"
#include "sim/threads/scheduler.h"
#include "sim_log.h"
#include "temp_dir.h"

namespace {

using sim_test::Log;
using sim_test::Note;
using sim_test::Scripted;
using ::testing::ElementsAre;

constexpr uint64_t kCyclesPerUs = sim::kCyclesPerUs;
constexpr uint64_t kFirstBlankUs = 16683;

class CpuHoldTest : public ::testing::Test {
  sim_test::LogReset reset_;
};

// Costs of whole microseconds, so that charges read plainly.
sim::CpuCosts Costs(uint64_t kernelCallUs, uint64_t ioByteUs, uint64_t streamByteUs,
                    uint64_t framePixelUs) {
  sim::CpuCosts costs = sim::CpuCosts::None();
  costs.kernelCall = kernelCallUs * kCyclesPerUs;
  costs.ioByte = ioByteUs * kCyclesPerUs;
  costs.streamByte = streamByteUs * kCyclesPerUs;
  costs.framePixel = framePixelUs * kCyclesPerUs;
  return costs;
}

uint64_t Now() {
  CtrlSample sample{};
  sceCtrlPeekBufferPositive(&sample, 1);  // itself a kernel call
  return sample.timeStamp;
}

TEST_F(CpuHoldTest, EveryKernelCallCostsItsCaller) {
  static uint64_t before = 0, after = 0;
  sim::Scenario scenario;
  scenario.costs = Costs(7, 0, 0, 0);
  scenario.threads = {Scripted("caller", 20, [] {
    before = Now();
    for (int i = 0; i < 100; ++i) sceKernelGetThreadId();
    after = Now();
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10000);
  EXPECT_EQ(before, 7u);
  EXPECT_EQ(after - before, 101 * 7u);
}

// A thread that only computes and calls the kernel still sees the vertical
// blank come: the higher thread waiting for it takes the processor at the
// blank itself, inside the call whose charge passes it, and the caller
// finishes that charge after it.
TEST_F(CpuHoldTest, HigherThreadPreemptsWhereTheChargePassesItsEvent) {
  constexpr uint64_t kCallUs = 10000;
  static uint64_t highRanAt = 0, workerCallEnded = 0;
  sim::Scenario scenario;
  scenario.costs = Costs(kCallUs, 0, 0, 0);
  scenario.threads = {Scripted("worker", 40,
                               [] {
                                 while (highRanAt == 0) workerCallEnded = Now();
                                 Note("worker again");
                                 return 0;
                               }),
                      Scripted("high", 10, [] {
                        sceDisplayWaitVblankStart();
                        highRanAt = Now();
                        Note("high");
                        sceKernelDelayThread(1000000);
                        return 0;
                      })};
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  EXPECT_THAT(Log(), ElementsAre("high", "worker again"));
  EXPECT_EQ(highRanAt, kFirstBlankUs + kCallUs);  // the blank, then its own call
  // The worker's call from 10 to 20 ms was cut at the blank; the rest of it
  // came after the high thread's two calls (the clock read and the delay).
  EXPECT_EQ(workerCallEnded, 2 * kCallUs + 2 * kCallUs);
}

// An equal thread whose wait ended inside the hold waits for the holder to
// give the processor up.
TEST_F(CpuHoldTest, EqualThreadWaitsForTheHolderToWait) {
  static uint64_t lowRanAt = 0;
  sim::Scenario scenario;
  scenario.costs = Costs(10, 0, 0, 0);
  scenario.threads = {Scripted("worker", 20,
                               [] {
                                 sceKernelDelayThread(100);  // low starts its wait
                                 while (Now() < 3 * kFirstBlankUs) {
                                 }
                                 Note("worker waits");
                                 sceKernelDelayThread(1000);
                                 return 0;
                               }),
                      Scripted("low", 20, [] {
                        sceDisplayWaitVblankStart();
                        lowRanAt = Now();
                        Note("low");
                        return 0;
                      })};
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  EXPECT_THAT(Log(), ElementsAre("worker waits", "low"));
  EXPECT_GE(lowRanAt, 3 * kFirstBlankUs);
}

TEST_F(CpuHoldTest, BytesMovedByWritesAndStreamsAreCharged) {
  test_support::TempDir dir;
  static uint64_t direct = 0, streamed = 0;
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.ms0.bytesPerSecond = 1000000;  // a microsecond a byte of transfer
  scenario.costs = Costs(0, 2, 3, 0);
  scenario.threads = {Scripted("writer", 20, [] {
    const std::string bytes(1000, 'b');
    int32_t fd = sceIoOpen("ms0:/direct.bin", 0x0602, kIoAccessMode);
    uint64_t start = Now();
    sceIoWrite(fd, bytes.data(), 1000);
    direct = Now() - start;
    sceIoClose(fd);
    std::FILE* file = OpenDeviceStream("ms0:/stream.bin", "wb");
    start = Now();
    std::fwrite(bytes.data(), 1, 1000, file);
    std::fflush(file);
    streamed = Now() - start;
    std::fclose(file);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(100000);
  EXPECT_EQ(direct, 1000 * 2 + 1000u);          // the bytes, then their transfer
  EXPECT_EQ(streamed, 1000 * (3 + 2) + 1000u);  // through the buffer as well
}

// The stream's buffer is the handheld C library's 1024 bytes: the device
// sees the bytes in pieces of that size.
TEST_F(CpuHoldTest, StreamsReachTheDeviceInPiecesOf1024Bytes) {
  test_support::TempDir dir;
  static std::vector<uintmax_t> sizes;
  sizes.clear();
  sim::Scenario scenario;
  scenario.ms0.root = dir.Sub("ms0");
  scenario.threads = {Scripted("writer", 20, [&dir] {
    std::FILE* file = OpenDeviceStream("ms0:/s.bin", "wb");
    for (int i = 0; i < 2500; ++i) {
      std::fputc('x', file);
      if (i % 500 == 499) sizes.push_back(std::filesystem::file_size(dir.path() / "ms0/s.bin"));
    }
    std::fclose(file);
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(1000000);
  EXPECT_THAT(sizes, ElementsAre(0u, 0u, 1024u, 1024u, 2048u));
}

struct PageCase {
  const char* label;
  int32_t format;
  int32_t bufferWidth;
  int32_t row;        // the row touched, at column 0
  uint64_t chargeUs;  // visible pixels on its page, a microsecond each
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.label;
}

class FramePageTest : public ::testing::TestWithParam<PageCase> {};

// The first touch of a frame page after a query costs its visible pixels;
// touching it again costs nothing until the next query; the simulation's own
// reads of the frame cost nothing at all.
TEST_P(FramePageTest, FirstTouchAfterAQueryCostsThePagesVisiblePixels) {
  static PageCase c;
  c = GetParam();
  static std::vector<uint64_t> charges;
  charges.clear();
  sim::Scenario scenario;
  scenario.pixelFormat = c.format;
  scenario.bufferWidth = c.bufferWidth;
  scenario.costs = Costs(0, 0, 0, 1);
  scenario.threads = {Scripted("reader", 20, [] {
    void* frame = nullptr;
    int32_t width = 0, format = 0;
    auto touch = [&] {
      const uint64_t start = Now();
      const size_t bytes = c.format == 3 ? 4 : 2;
      static_cast<void>(*(static_cast<volatile uint8_t*>(frame) +
                          static_cast<size_t>(c.row) * c.bufferWidth * bytes));
      charges.push_back(Now() - start);
    };
    sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
    const uint64_t start = Now();
    static_cast<void>(sim::CurrentMachine()->devices->FrameWords());  // the simulation's own view
    charges.push_back(Now() - start);
    touch();
    touch();
    sceDisplayGetFrameBuf(&frame, &width, &format, kDisplaySyncNextFrame);
    touch();
    return 0;
  })};
  sim::Machine machine(scenario);
  machine.RunFor(10000000);
  EXPECT_EQ(machine.FrameWords().size(), static_cast<size_t>(c.bufferWidth) * 272);
  EXPECT_THAT(charges, ElementsAre(0u, c.chargeUs, 0u, c.chargeUs));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FramePageTest,
    testing::Values(PageCase{"Format3Width512", 3, 512, 0, 2 * 480},  // two rows a page
                    PageCase{"Format0Width512", 0, 512, 4, 4 * 480},  // four rows a page
                    PageCase{"Format3Width480Row1", 3, 480, 1, 4096 / 4},
                    PageCase{"Format3Width512LastRow", 3, 512, 271, 2 * 480}),
    [](const testing::TestParamInfo<PageCase>& tested) { return tested.param.label; });

// The same scenario gives the same times, however the host schedules.
TEST_F(CpuHoldTest, ChargedRunsRepeat) {
  auto play = [] {
    Log().clear();
    sim::Scenario scenario;
    scenario.gameThreads = 2;
    scenario.threads = {Scripted("worker", 40, [] {
      for (int i = 0; i < 20000; ++i) {
        if (i % 1000 == 0) Note(std::to_string(Now()));
      }
      return 0;
    })};
    sim::Machine machine(scenario);
    machine.RunFor(200000);
    return Log();
  };
  const std::vector<std::string> first = play();
  EXPECT_EQ(first.size(), 20u);
  EXPECT_EQ(first, play());
}

}  // namespace

// A game's drawing takes the processor: a worker below the game gets only
// what the game leaves of each frame, and one above it leaves the game none,
// so that the game misses its blanks.
TEST_F(CpuHoldTest, GameDrawingTakesTheProcessorFromThreadsBelowIt) {
  constexpr uint64_t kWorkUs = 100000;
  static uint64_t workedUs = 0;
  static uint64_t gameCycles = 0;
  auto play = [](int32_t workerPriority, uint64_t gamePixel) {
    sim::Scenario scenario;
    scenario.costs = sim::CpuCosts::None();
    scenario.costs.gamePixel = gamePixel;
    scenario.gameThreads = 1;
    scenario.gamePriority = 32;
    scenario.threads = {Scripted("worker", workerPriority, [] {
      sceKernelDelayThread(1000);  // the loader starts the game
      const uint64_t start = Now();
      sim::CurrentMachine()->scheduler->Charge(kWorkUs * kCyclesPerUs);
      workedUs = Now() - start;
      return 0;
    })};
    sim::Machine machine(scenario);
    machine.RunFor(400000);
    for (const sim::ThreadInfo& thread : machine.Threads())
      if (thread.name == "game 0") gameCycles = thread.busyCycles;
  };
  const sim::CpuCosts costs;
  const uint64_t frameCycles = 480 * 272 * costs.gamePixel;
  play(40, costs.gamePixel);
  // A quarter of every frame goes to the game: the work takes a third longer.
  EXPECT_GT(workedUs, kWorkUs * 5 / 4);
  EXPECT_LT(workedUs, kWorkUs * 3 / 2);
  EXPECT_EQ(gameCycles % frameCycles, 0u);
  EXPECT_GE(gameCycles / frameCycles, 23u);  // a draw at every blank of the 400 ms
  play(40, 0);
  EXPECT_EQ(workedUs, kWorkUs);
  play(10, costs.gamePixel);
  EXPECT_EQ(workedUs, kWorkUs);
}
