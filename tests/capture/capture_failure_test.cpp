// A capture that fails part-way, for want of memory or of room on the medium,
// ends in order: frame restored, threads running, memory given back, and no
// truncated PNG left behind; the watcher goes on shooting.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/partition_blocks.h"
#include "capture/capture_screen.h"
#include "capture/thread_freeze.h"
#include "control/watcher.h"
#include "handheld.h"
#include "platform/ctrl.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr const char* kShotPath = "ms0:/shot.png";
constexpr size_t kHeaderOnlyBytes = 8 + 25;  // signature and IHDR chunk

enum class Outcome { kNoFile, kEmpty, kHeaderOnly, kComplete, kOther };

std::ostream& operator<<(std::ostream& out, Outcome outcome) {
  const char* names[] = {"no file", "empty file", "header only", "complete PNG", "other bytes"};
  return out << names[static_cast<int>(outcome)];
}

Outcome OutcomeOf(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return Outcome::kNoFile;
  std::string bytes = test_support::ReadHostFile(path);
  if (bytes.empty()) return Outcome::kEmpty;
  if (bytes.size() == kHeaderOnlyBytes && bytes.substr(12, 4) == "IHDR")
    return Outcome::kHeaderOnly;
  return ReadPng(path).ok ? Outcome::kComplete : Outcome::kOther;
}

struct Aftermath {
  Outcome outcome = Outcome::kOther;
  bool frameRestored = false;
  bool memoryBack = false;
  bool threadsRunning = false;
};

// One direct capture on the handheld as given, of a noisy frame or of one
// colour (which compresses to less than the stream's buffer holds).
Aftermath CaptureAndInspect(Handheld& handheld, bool userMode, bool noisy = true) {
  UseDefaultSettings();
  std::vector<uint32_t> frame =
      noisy ? NoiseFrame(512, 3, 21) : std::vector<uint32_t>(512 * kHeight, 0xFF336699u);
  handheld.scenario.frameWords = frame;
  sim::Machine* machine = nullptr;
  std::vector<uint64_t> before;
  std::vector<uint64_t> after;
  bool frozenAfter = true;
  AddDirectThread(
      handheld.scenario,
      [&] {
        SelectPartitions();
        before = PartitionBytes(*machine);
        CaptureScreen(kShotPath);
        after = PartitionBytes(*machine);
        frozenAfter = ThreadsFrozen != 0;
      },
      userMode);
  sim::Machine m(handheld.scenario);
  machine = &m;
  m.RunUntil(5 * kSecond);

  Aftermath result;
  result.outcome = OutcomeOf(handheld.Host(kShotPath));
  result.frameRestored = m.FrameWords() == frame;
  result.memoryBack = !before.empty() && after == before;
  result.threadsRunning = !frozenAfter;
  for (const sim::ThreadInfo& thread : m.Threads())
    if (thread.suspended) result.threadsRunning = false;
  return result;
}

// Partition 2 alone (a user-mode caller) from nothing up to plenty: at every
// size the capture ends cleanly, and the sweep meets each way of failing.
TEST(CaptureFailureTest, EverySizeOfMemoryEndsCleanly) {
  std::vector<uint32_t> sizes;
  for (uint32_t size = 0; size <= 4096; size += 64) sizes.push_back(size);
  for (uint32_t size : {8192u, 16384u, 65536u, 131072u, 200000u, 262144u, 300000u, 4000000u})
    sizes.push_back(size);

  std::set<Outcome> seen;
  for (uint32_t size : sizes) {
    Handheld handheld;
    handheld.scenario.partitionSizes[2] = size;
    Aftermath result = CaptureAndInspect(handheld, true);
    SCOPED_TRACE("partition 2 of " + std::to_string(size) + " bytes");
    EXPECT_NE(result.outcome, Outcome::kOther);
    EXPECT_TRUE(result.frameRestored);
    EXPECT_TRUE(result.memoryBack);
    EXPECT_TRUE(result.threadsRunning);
    seen.insert(result.outcome);
  }
  // No write structure: an empty file. No row buffer: the header alone, as it
  // was begun. The encoder out of memory: the partial file removed. Enough
  // memory: the whole image.
  EXPECT_EQ(seen, (std::set<Outcome>{Outcome::kEmpty, Outcome::kHeaderOnly, Outcome::kNoFile,
                                     Outcome::kComplete}));
}

TEST(CaptureFailureTest, FullMediumRemovesThePartialFile) {
  // A noisy frame compresses to some 390 KB; none of these has room for it.
  for (uint64_t freeBytes : {0ull, 1ull, 33ull, 4096ull, 65536ull, 300000ull}) {
    Handheld handheld;
    handheld.scenario.ms0.freeBytes = freeBytes;
    Aftermath result = CaptureAndInspect(handheld, false);
    SCOPED_TRACE("free bytes " + std::to_string(freeBytes));
    EXPECT_EQ(result.outcome, Outcome::kNoFile);
    EXPECT_TRUE(result.frameRestored);
    EXPECT_TRUE(result.memoryBack);
    EXPECT_TRUE(result.threadsRunning);
  }
}

// A small image sits in the stream's buffer until the file is closed, so the
// medium runs full only then: that truncated file is removed as well.
TEST(CaptureFailureTest, MediumFullAtCloseRemovesTheFile) {
  Handheld handheld;
  handheld.scenario.ms0.freeBytes = 100;
  Aftermath result = CaptureAndInspect(handheld, false, false);
  EXPECT_EQ(result.outcome, Outcome::kNoFile);
  EXPECT_TRUE(result.frameRestored);
  EXPECT_TRUE(result.memoryBack);

  Handheld roomy;
  roomy.scenario.ms0.freeBytes = 100000;
  EXPECT_EQ(CaptureAndInspect(roomy, false, false).outcome, Outcome::kComplete);
}

// The watcher, with game threads drawing, through many failing shots in a row.
struct WatcherFailure {
  const char* name;
  std::map<int32_t, uint32_t> partitionSizes;
  std::optional<uint64_t> freeBytes;
  // Game threads draw one colour, which compresses to little; a still noisy
  // frame compresses to some 390 KB.
  bool noisyFrame;
};

void PrintTo(const WatcherFailure& failure, std::ostream* out) {
  *out << failure.name;
}

class WatcherFailureTest : public ::testing::TestWithParam<WatcherFailure> {
 protected:
  void SetUp() override { UseDefaultSettings(); }
};

TEST_P(WatcherFailureTest, EveryShotFailsCleanlyAndPollingGoesOn) {
  Handheld handheld;
  handheld.WriteSettings("XMBClearCache = false\r\n");
  handheld.InstallModule();
  handheld.scenario.partitionSizes = GetParam().partitionSizes;
  handheld.scenario.ms0.freeBytes = GetParam().freeBytes;
  if (GetParam().noisyFrame)
    handheld.scenario.frameWords = NoiseFrame(512, 3, 4);
  else
    handheld.scenario.gameThreads = 2;
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 3 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);
  std::vector<uint64_t> before = PartitionBytes(machine);
  std::optional<uint64_t> freeBefore = machine.FreeBytes("ms0:");
  machine.RunUntil(4 * kSecond);

  std::vector<sim::StreamRecord> writes = WriteStreams(machine);
  EXPECT_GE(writes.size(), 5u);
  for (const sim::StreamRecord& write : writes) {
    EXPECT_TRUE(write.closed);
    EXPECT_TRUE(write.frameRestored);
  }
  EXPECT_TRUE(FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")).empty());
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
  EXPECT_EQ(PartitionBytes(machine), before);
  EXPECT_EQ(machine.FreeBytes("ms0:"), freeBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WatcherFailureTest,
    ::testing::Values(
        // Room for libpng but not for zlib's window in any partition tried.
        WatcherFailure{
            "SmallPartitions", {{1, 60000}, {2, 60000}, {4, 60000}, {5, 60000}}, {}, false},
        WatcherFailure{"FullMemoryStick", {}, 20000, true}),
    [](const ::testing::TestParamInfo<WatcherFailure>& param) { return param.param.name; });

}  // namespace
}  // namespace capture_test
