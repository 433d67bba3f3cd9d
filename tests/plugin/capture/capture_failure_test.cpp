// A capture that fails part-way, for want of memory or of room on the medium,
// ends in order: frame restored, threads running, memory given back, and no
// truncated PNG left behind; the watcher goes on shooting.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "platform/thread.h"
#include "temp_dir.h"

namespace capture_test {
namespace {

constexpr const char* kShotPath = "ms0:/shot.png";
constexpr uint64_t kHeaderOnlyBytes = 8 + 25;  // signature and IHDR chunk

// What a capture left under the shot's name.
enum class Outcome { kNoFile, kComplete, kOther };

std::ostream& operator<<(std::ostream& out, Outcome outcome) {
  const char* names[] = {"no file", "complete PNG", "other bytes"};
  return out << names[static_cast<int>(outcome)];
}

Outcome OutcomeOf(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return Outcome::kNoFile;
  return ReadPng(path).ok ? Outcome::kComplete : Outcome::kOther;
}

// How far the capture had come when it closed its file.
enum class Reached { kNotOpened, kNothing, kHeaderOnly, kFrameRead, kWhole, kElse };

Reached ReachedOf(const std::vector<sim::ShotRecord>& writes, Outcome outcome) {
  if (writes.empty()) return Reached::kNotOpened;
  if (outcome == Outcome::kComplete) return Reached::kWhole;
  if (writes[0].frameQueried) return Reached::kFrameRead;
  if (writes[0].bytes == 0) return Reached::kNothing;
  return writes[0].bytes == kHeaderOnlyBytes ? Reached::kHeaderOnly : Reached::kElse;
}

struct Aftermath {
  Outcome outcome = Outcome::kOther;
  Reached reached = Reached::kNotOpened;
  bool nothingElse = false;  // no file beside the shot's, temporary or not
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
  result.reached = ReachedOf(WriteStreams(m), result.outcome);
  std::vector<std::filesystem::path> files = FilesIn(handheld.Host("ms0:/"));
  result.nothingElse = files.size() == (result.outcome == Outcome::kNoFile ? 0u : 1u);
  result.frameRestored = m.FrameWords() == frame;
  result.memoryBack = !before.empty() && after == before;
  result.threadsRunning = !frozenAfter;
  for (const sim::ThreadInfo& thread : m.Threads())
    if (thread.suspended) result.threadsRunning = false;
  return result;
}

// Partition 2 alone (a user-mode caller) from nothing up to plenty: at every
// size the capture ends cleanly, leaving a whole PNG or no file at all, and
// the sweep meets each way of failing.
TEST(CaptureFailureTest, EverySizeOfMemoryEndsCleanly) {
  std::vector<uint32_t> sizes;
  for (uint32_t size = 0; size <= 4096; size += 64) sizes.push_back(size);
  for (uint32_t size : {8192u, 16384u, 65536u, 131072u, 200000u, 262144u, 300000u, 4000000u})
    sizes.push_back(size);

  std::set<Reached> seen;
  for (uint32_t size : sizes) {
    Handheld handheld;
    handheld.scenario.partitionSizes[2] = size;
    Aftermath result = CaptureAndInspect(handheld, true);
    SCOPED_TRACE("partition 2 of " + std::to_string(size) + " bytes");
    EXPECT_NE(result.outcome, Outcome::kOther);
    EXPECT_TRUE(result.nothingElse);
    EXPECT_TRUE(result.frameRestored);
    EXPECT_TRUE(result.memoryBack);
    EXPECT_TRUE(result.threadsRunning);
    seen.insert(result.reached);
  }
  // No write structure: nothing written. No row buffer: the header alone.
  // The encoder out of memory: the frame read, the image not finished. Enough
  // memory: the whole image. Only the last leaves a file.
  EXPECT_EQ(seen, (std::set<Reached>{Reached::kNothing, Reached::kHeaderOnly, Reached::kFrameRead,
                                     Reached::kWhole}));
}

TEST(CaptureFailureTest, FullMediumRemovesThePartialFile) {
  // A noisy frame compresses to some 390 KB; none of these has room for it.
  for (uint64_t freeBytes : {0ull, 1ull, 33ull, 4096ull, 65536ull, 300000ull}) {
    Handheld handheld;
    handheld.scenario.ms0.freeBytes = freeBytes;
    Aftermath result = CaptureAndInspect(handheld, false);
    SCOPED_TRACE("free bytes " + std::to_string(freeBytes));
    EXPECT_EQ(result.outcome, Outcome::kNoFile);
    EXPECT_TRUE(result.nothingElse);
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
  EXPECT_TRUE(result.nothingElse);
  EXPECT_TRUE(result.frameRestored);
  EXPECT_TRUE(result.memoryBack);

  Handheld roomy;
  roomy.scenario.ms0.freeBytes = 100000;
  EXPECT_EQ(CaptureAndInspect(roomy, false, false).outcome, Outcome::kComplete);
}

// Through the running plugin: each of the module's allocations of a shot fails
// in turn, and the folder holds a whole PNG or nothing, never a file that
// passes for a broken shot.
TEST(PluginCaptureFailureTest, EachFailedAllocationLeavesAWholeShotOrNothing) {
  std::set<Reached> seen;
  for (uint32_t k = 1; seen.count(Reached::kWhole) == 0 && k <= 40; ++k) {
    Handheld handheld;
    handheld.InstallModule();
    handheld.scenario.frameWords = NoiseFrame(512, 3, 8);
    // A firmware without a row of partitions: partition 2 alone, so that one
    // failed allocation fails the block.
    handheld.scenario.firmwareVersion = 0x03710010;
    handheld.scenario.faults.failAllocation = k;
    handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(2 * kSecond);

    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    std::vector<sim::ShotRecord> writes = WriteStreams(machine);
    ASSERT_EQ(writes.size(), 1u);
    std::vector<std::filesystem::path> files =
        ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
    Outcome outcome = files.empty() ? Outcome::kNoFile : OutcomeOf(files[0]);
    EXPECT_LE(files.size(), 1u);
    EXPECT_NE(outcome, Outcome::kOther);
    EXPECT_TRUE(writes[0].frameRestored);
    EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
    seen.insert(ReachedOf(writes, outcome));
  }
  // The write structure first (a file opened, nothing in it), then the row
  // buffer (the header alone), then the encoder's memory, until none fails.
  EXPECT_EQ(seen, (std::set<Reached>{Reached::kNothing, Reached::kHeaderOnly, Reached::kFrameRead,
                                     Reached::kWhole}));
}

int32_t IdleMain(uint32_t, void*) {
  for (;;) sceKernelDelayThread(10 * kMs);
}

// More threads than the module's own list holds: the first allocation after
// the row buffer is the freeze's list. Without it the capture takes no shot,
// holds none of the threads still and leaves the frame alone; the next shot,
// the fault gone, holds them all.
TEST(PluginCaptureFailureTest, NoMemoryForTheThreadListTakesNoShot) {
  constexpr int kLater = 70;
  bool refused = false;
  for (uint32_t k = 1; !refused && k <= 40; ++k) {
    Handheld handheld;
    handheld.InstallModule();
    for (int i = 0; i < kLater; ++i) {
      sim::ThreadSpec idle;
      idle.name = "later " + std::to_string(i);
      idle.startUs = 500 * kMs;
      idle.body = [] { return IdleMain(0, nullptr); };
      handheld.scenario.threads.push_back(idle);
    }
    handheld.scenario.firmwareVersion = 0x03710010;  // partition 2 alone, as above
    handheld.scenario.faults.failAllocation = k;
    handheld.scenario.faults.untilUs = 1500 * kMs;
    handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs},
                                 {kButtonNote, 2 * kSecond, 2050 * kMs}};
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(1500 * kMs);
    std::vector<sim::ShotRecord> writes = WriteStreams(machine);
    ASSERT_EQ(writes.size(), 1u);
    if (!writes[0].frameQueried) continue;  // failed before the freeze

    SCOPED_TRACE("allocation " + std::to_string(k) + " fails");
    refused = true;
    EXPECT_GT(writes[0].threadsLeftOut, 0u);
    EXPECT_TRUE(writes[0].frameRestored);
    for (const std::filesystem::path& file : FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")))
      EXPECT_EQ(file.filename(), "PSCM.DAT");  // the folder's metadata, and no shot
    for (const sim::ThreadInfo& thread : machine.Threads())
      EXPECT_EQ(thread.suspendsByPlugin, 0u) << thread.name;

    machine.RunUntil(3 * kSecond);
    writes = WriteStreams(machine);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].threadsLeftOut, 0u);
    EXPECT_EQ(ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")).size(), 1u);
    for (const sim::ThreadInfo& thread : machine.Threads()) {
      if (thread.name.rfind("later ", 0) == 0) {
        EXPECT_EQ(thread.suspendsByPlugin, 1u) << thread.name;
      }
    }
    EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
  }
  EXPECT_TRUE(refused);
}

// Partitions 2, 5, 4 and 1, the system menu's, empty: every shot opens its
// file and fails at the write structure, and no empty file stays.
TEST(PluginCaptureFailureTest, NoMemoryLeavesNoEmptyFiles) {
  Handheld handheld;
  handheld.InstallModule();
  handheld.scenario.partitionSizes = {{1, 0}, {2, 0}, {4, 0}, {5, 0}};
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1250 * kMs}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(2 * kSecond);

  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  EXPECT_EQ(writes.size(), 3u);
  for (const sim::ShotRecord& write : writes) {
    EXPECT_TRUE(write.closed);
    EXPECT_EQ(write.bytes, 0u);
  }
  EXPECT_TRUE(FilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")).empty());
}

// A shot under the name of an earlier file (two in one second, a clock set
// back): it takes the next free name, and the earlier file stays whatever
// becomes of the shot.
class ShotOfAnExistingName : public ::testing::Test {
 protected:
  void SetUp() override {
    handheld.WriteSettings("ScreenshotName = \"shot.png\"\r\n");
    handheld.InstallModule();
    std::filesystem::create_directories(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
    test_support::WriteHostFile(handheld.Host(kEarlier), "the earlier shot");
    handheld.scenario.frameWords = NoiseFrame(512, 3, 5);
    handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 1050 * kMs}};
  }

  std::vector<std::filesystem::path> Run() {
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(2 * kSecond);
    std::vector<sim::ShotRecord> writes = WriteStreams(machine);
    EXPECT_EQ(writes.size(), 1u);
    return ShotFilesIn(handheld.Host("ms0:/PSP/SCREENSHOT/XMB"));
  }

  static constexpr const char* kEarlier = "ms0:/PSP/SCREENSHOT/XMB/shot.png";
  Handheld handheld;
};

TEST_F(ShotOfAnExistingName, FailedShotLeavesTheEarlierFile) {
  handheld.scenario.ms0.freeBytes = 100000;  // less than the noisy frame's PNG
  std::vector<std::filesystem::path> files = Run();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], handheld.Host(kEarlier));
  EXPECT_EQ(test_support::ReadHostFile(files[0]), "the earlier shot");
}

TEST_F(ShotOfAnExistingName, WholeShotTakesTheNextFreeName) {
  std::vector<std::filesystem::path> files = Run();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], handheld.Host("ms0:/PSP/SCREENSHOT/XMB/shot-2.png"));
  EXPECT_TRUE(ReadPng(files[0]).ok);
  EXPECT_EQ(files[1], handheld.Host(kEarlier));
  EXPECT_EQ(test_support::ReadHostFile(files[1]), "the earlier shot");
}

// A folder of the shot's name holds the name as a file would: the shot goes
// to the next free name, and no stray temporary file stays beside them.
TEST_F(ShotOfAnExistingName, FolderOfTheNameIsPassedOver) {
  std::filesystem::remove(handheld.Host(kEarlier));
  std::filesystem::create_directories(handheld.Host(kEarlier));
  Run();
  std::vector<std::filesystem::path> entries;
  for (const auto& entry :
       std::filesystem::directory_iterator(handheld.Host("ms0:/PSP/SCREENSHOT/XMB")))
    if (entry.path().filename() != "PSCM.DAT") entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries,
            (std::vector<std::filesystem::path>{handheld.Host("ms0:/PSP/SCREENSHOT/XMB/shot-2.png"),
                                                handheld.Host(kEarlier)}));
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
  // Three seconds held: a quick shot pays for its whole encode before the
  // stick refuses it, and still five or more come one after another.
  handheld.scenario.presses = {{kButtonNote, 1 * kSecond, 4 * kSecond}};
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(900 * kMs);
  std::vector<uint64_t> before = PartitionBytes(machine);
  std::optional<uint64_t> freeBefore = machine.FreeBytes("ms0:");
  machine.RunUntil(5 * kSecond);

  std::vector<sim::ShotRecord> writes = WriteStreams(machine);
  EXPECT_GE(writes.size(), 5u);
  for (const sim::ShotRecord& write : writes) {
    EXPECT_TRUE(write.closed);
    EXPECT_TRUE(write.frameRestored);
  }
  const std::filesystem::path folder = handheld.Host("ms0:/PSP/SCREENSHOT/XMB");
  EXPECT_TRUE(ShotFilesIn(folder).empty());
  EXPECT_EQ(machine.ThreadsLeftSuspendedByPlugin(), 0);
  EXPECT_EQ(PartitionBytes(machine), before);
  // The folder's metadata is all the stick lost.
  std::error_code noMetadata;
  const uint64_t metadata = std::filesystem::file_size(folder / "PSCM.DAT", noMetadata);
  std::optional<uint64_t> freeNow = machine.FreeBytes("ms0:");
  if (freeNow && !noMetadata) *freeNow += metadata;
  EXPECT_EQ(freeNow, freeBefore);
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
