// The quick capture on the simulated handheld: the copy's PNG is the held
// capture's byte for byte, its memory comes apart from the application and
// goes back whole, and a reservation that fails part way leaves nothing.
#include "capture/quick_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/partition_blocks.h"
#include "capture/capture_reservation.h"
#include "capture/capture_screen.h"
#include "capture/thread_freeze.h"
#include "handheld.h"
#include "platform/thread.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr const char* kQuickPath = "ms0:/quick.png";
constexpr const char* kHeldPath = "ms0:/held.png";
constexpr uint64_t kWaitStepUs = 10 * kMs;
constexpr uint32_t kCopyOf16BitFrame = 480 * 272 * 2;

// Starts a quick capture of path; with an encode running, waits for its end.
int32_t QuickCaptureAndWait(const char* path, int32_t flash = 1) {
  int32_t started = QuickCaptureScreen(path, flash);
  while (QuickCaptureRunning()) {
    sceKernelDelayThread(kWaitStepUs);
    FollowQuickCapture(0);
  }
  return started;
}

uint64_t Sum(const std::vector<uint64_t>& bytes) {
  uint64_t total = 0;
  for (uint64_t b : bytes) total += b;
  return total;
}

// The suspend calls the module made on its own "PNGThread", refused or not.
uint32_t PngThreadSuspendCalls(const sim::Machine& machine) {
  uint32_t calls = 0;
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.name == kPngThreadName) calls += t.suspendCallsByPlugin;
  return calls;
}

// The threads named "PNGThread" that are still there, not deleted.
int LivePngThreads(const sim::Machine& machine) {
  int live = 0;
  for (const sim::ThreadInfo& t : machine.Threads())
    if (t.name == kPngThreadName && !t.deleted) ++live;
  return live;
}

class QuickCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultSettings(); }

  Handheld handheld;
};

struct FrameCase {
  int32_t format;
  int32_t bufferWidth;  // 481 in a 16-bit format: every other row starts between words
  int32_t flash;
};

std::ostream& operator<<(std::ostream& out, const FrameCase& c) {
  return out << "format " << c.format << ", buffer width " << c.bufferWidth << ", flash "
             << c.flash;
}

class QuickFormatTest : public QuickCaptureTest, public ::testing::WithParamInterface<FrameCase> {};

// One frame, both ways, in one run: the same bytes, the frame as it was, and
// every byte of the quick capture's memory back afterwards.
TEST_P(QuickFormatTest, SameBytesAsTheHeldCaptureAndNothingHeldAfter) {
  const FrameCase param = GetParam();
  const std::vector<uint32_t> frame =
      NoiseFrame(param.bufferWidth, param.format, 40u + param.format);
  handheld.scenario.pixelFormat = param.format;
  handheld.scenario.bufferWidth = param.bufferWidth;
  handheld.scenario.frameWords = frame;
  sim::Machine* machine = nullptr;
  int32_t started = 0;
  uint64_t heldAfterQuick = 1;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    started = QuickCaptureAndWait(kQuickPath, param.flash);
    heldAfterQuick = Sum(PartitionBytes(*machine));
    CaptureScreen(kHeldPath);
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  EXPECT_EQ(started, 1);
  const std::string quick = test_support::ReadHostFile(handheld.Host(kQuickPath));
  ASSERT_TRUE(ReadPng(handheld.Host(kQuickPath)).ok);
  EXPECT_TRUE(quick == test_support::ReadHostFile(handheld.Host(kHeldPath)))
      << quick.size() << " bytes quick";
  EXPECT_TRUE(m.FrameWords() == frame);
  EXPECT_EQ(heldAfterQuick, 0u);
  EXPECT_EQ(ThreadsFrozen, 0);
  EXPECT_EQ(m.ThreadsLeftSuspendedByPlugin(), 0);
  EXPECT_EQ(LivePngThreads(m), 0);
  EXPECT_EQ(PngThreadSuspendCalls(m), 0u);  // made and not started during the copy
  EXPECT_FALSE(std::filesystem::exists(handheld.Host("ms0:/quick.png.tmp")));
}

INSTANTIATE_TEST_SUITE_P(FormatsAndWidths, QuickFormatTest,
                         ::testing::Values(FrameCase{0, 512, 1}, FrameCase{1, 480, 1},
                                           FrameCase{2, 512, 1}, FrameCase{3, 480, 1},
                                           FrameCase{0, 481, 1}, FrameCase{2, 481, 0},
                                           FrameCase{1, 512, 0}, FrameCase{3, 512, 0}));

// The system menu on model 1 takes from 4, then 1: with room in 4 for the
// copy alone and none in 1, the copy is taken and given back, and the frame
// is never touched.
TEST_F(QuickCaptureTest, ReservationFailingPartWayLeavesNothing) {
  const std::vector<uint32_t> frame = NoiseFrame(512, 3, 9);
  const uint32_t kCopyBytes = 480 * 272 * 4;
  handheld.scenario.frameWords = frame;
  handheld.scenario.partitionSizes[4] = kCopyBytes + 8 + kEncoderArenaBytes / 2;
  handheld.scenario.partitionSizes[1] = 4096;
  sim::Machine* machine = nullptr;
  int32_t started = -1;
  uint64_t peak4 = 0;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    started = QuickCaptureScreen(kQuickPath, 1);
    peak4 = machine->Partition(4).peakBytes;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_EQ(started, 0);
  EXPECT_EQ(peak4, kCopyBytes + 8u);  // the copy was had, the arena was not
  EXPECT_EQ(Sum(PartitionBytes(m)), 0u);
  EXPECT_FALSE(QuickCaptureRunning());
  EXPECT_EQ(LivePngThreads(m), 0);
  EXPECT_TRUE(m.FrameWords() == frame);
  for (const sim::ShotRecord& s : m.Streams()) EXPECT_FALSE(s.frameQueried);
  EXPECT_TRUE(FilesIn(handheld.Host("ms0:/")).empty());
}

// Without its thread there is no quick capture, and nothing is reserved.
TEST_F(QuickCaptureTest, NoThreadNoReservation) {
  handheld.scenario.faults.failThreadName = kPngThreadName;
  sim::Machine* machine = nullptr;
  int32_t started = -1;
  uint64_t peak = 1;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    started = QuickCaptureScreen(kQuickPath, 1);
    for (int32_t id : machine->PartitionIds()) peak += machine->Partition(id).peakBytes;
    peak -= 1;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_EQ(started, 0);
  EXPECT_EQ(peak, 0u);
  EXPECT_FALSE(QuickCaptureRunning());
}

// The capture is over only once the encoder has given its memory back: a
// watcher that takes the next shot at once must find nothing still held.
TEST_F(QuickCaptureTest, OverOnlyOnceTheMemoryIsBack) {
  sim::Machine* machine = nullptr;
  int32_t started = 0;
  uint64_t heldWhenOver = 1;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    started = QuickCaptureScreen(kQuickPath, 1);
    // Ready again at every kernel call of the encoder's.
    while (started == 1 && FollowQuickCapture(0) == 0) sceKernelDelayThread(1);
    heldWhenOver = Sum(PartitionBytes(*machine));
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  EXPECT_EQ(started, 1);
  EXPECT_EQ(heldWhenOver, 0u);
  EXPECT_TRUE(ReadPng(handheld.Host(kQuickPath)).ok);
}

// More than 64 threads to hold: the quick shot's freeze takes its lists with
// the reservation, never from the system menu's own partitions 2 and 5.
TEST_F(QuickCaptureTest, ListOfMoreThan64ThreadsComesWithTheReservation) {
  for (int i = 0; i < 70; ++i) {
    sim::ThreadSpec idle;
    idle.name = "later";
    idle.startUs = 100 * kMs;
    idle.body = [] {
      for (;;) sceKernelDelayThread(10 * kMs);
      return 0;
    };
    handheld.scenario.threads.push_back(idle);
  }
  sim::Machine* machine = nullptr;
  int32_t started = 0;
  uint64_t peakApplication = 1;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    RecordStartupThreads();
    sceKernelDelayThread(200 * kMs);
    started = QuickCaptureAndWait(kQuickPath);
    peakApplication = machine->Partition(2).peakBytes + machine->Partition(5).peakBytes;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(3 * kSecond);

  EXPECT_EQ(started, 1);
  EXPECT_EQ(peakApplication, 0u);
  EXPECT_EQ(Sum(PartitionBytes(m)), 0u);
}

// The encoder's thread runs below every application thread.
TEST_F(QuickCaptureTest, EncoderRunsBelowTheApplication) {
  sim::Machine* machine = nullptr;
  int32_t priority = 0;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    QuickCaptureScreen(kQuickPath, 1);
    for (const sim::ThreadInfo& t : machine->Threads())
      if (t.name == kPngThreadName) priority = t.priority;
    while (QuickCaptureRunning()) {
      sceKernelDelayThread(kWaitStepUs);
      FollowQuickCapture(0);
    }
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(2 * kSecond);

  EXPECT_GT(priority, 111);  // the lowest a game's thread takes on the console
  EXPECT_LE(priority, 119);  // the lowest the strict kernel takes
  EXPECT_TRUE(ReadPng(handheld.Host(kQuickPath)).ok);
}

// The arena hands out aligned blocks upward, takes back the newest one's room
// at once, serves what does not fit from a partition apart from the
// application, and is gone with the reservation.
TEST_F(QuickCaptureTest, ArenaServesInOrderAndReusesTheNewestBlock) {
  struct Seen {
    int32_t reserved = 0;
    uintptr_t first = 0, second = 0, again = 0, afterOlderFreed = 0;
    bool apartOutside = false, apartHeld = false, huge = true, afterRelease = true;
  } seen;
  sim::Machine* machine = nullptr;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    seen.reserved = ReserveCapture(kCopyOf16BitFrame);
    void* first = ReservedAlloc(13);
    void* second = ReservedAlloc(100);
    seen.first = reinterpret_cast<uintptr_t>(first);
    seen.second = reinterpret_cast<uintptr_t>(second);
    ReservedFree(second);
    seen.again = reinterpret_cast<uintptr_t>(ReservedAlloc(100));
    void* third = ReservedAlloc(8);
    ReservedFree(first);  // not the newest: its room stays taken
    seen.afterOlderFreed = reinterpret_cast<uintptr_t>(ReservedAlloc(8));
    ReservedFree(third);
    void* apart = ReservedAlloc(kEncoderArenaBytes);
    seen.apartOutside = reinterpret_cast<uintptr_t>(apart) < seen.first ||
                        reinterpret_cast<uintptr_t>(apart) >= seen.first + kEncoderArenaBytes;
    seen.apartHeld = Sum(PartitionBytes(*machine)) > kCopyOf16BitFrame + kEncoderArenaBytes + 16;
    ReservedFree(apart);
    seen.huge = ReservedAlloc(UINT32_MAX) != nullptr;
    ReleaseCapture();
    seen.afterRelease = ReservedAlloc(8) != nullptr;
  });
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(1 * kSecond);

  EXPECT_EQ(seen.reserved, 1);
  ASSERT_NE(seen.first, 0u);
  EXPECT_EQ(seen.first % 8, 0u);
  EXPECT_EQ(seen.second, seen.first + 16 + 8);  // 13 rounded to 16, then a header
  EXPECT_EQ(seen.again, seen.second);
  EXPECT_GT(seen.afterOlderFreed, seen.again);
  EXPECT_TRUE(seen.apartOutside);  // too large for the arena: taken apart
  EXPECT_TRUE(seen.apartHeld);
  EXPECT_FALSE(seen.huge);
  EXPECT_FALSE(seen.afterRelease);
  EXPECT_EQ(Sum(PartitionBytes(m)), 0u);
}

}  // namespace
}  // namespace capture_test
