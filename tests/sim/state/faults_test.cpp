// The failures a scenario plans: each hits the call it names and no other,
// and a stream renamed after its close is reported under its new name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "files_fixture.h"
#include "platform/ctrl.h"
#include "platform/errors.h"
#include "platform/io.h"
#include "platform/memory.h"
#include "platform/stream.h"
#include "platform/thread.h"

namespace files_test {
namespace {

using test_support::WriteHostFile;

constexpr uint64_t kSecond = 1000000;

class FaultsTest : public FilesFixture {
 protected:
  void BootWith(const sim::Faults& faults) {
    sim::Scenario scenario;
    scenario.faults = faults;
    Boot(std::move(scenario));
  }

  // The result of every read of a file holding "abcdef", one byte at a time.
  std::vector<int32_t> ReadsOf(const char* path) {
    std::vector<int32_t> results;
    int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
    char byte = 0;
    for (int i = 0; i < 6; ++i) results.push_back(sceIoRead(fd, &byte, 1));
    sceIoClose(fd);
    return results;
  }
};

TEST_F(FaultsTest, TheKthReadFailsAndOnlyIt) {
  sim::Faults faults;
  faults.failRead = 3;
  BootWith(faults);
  WriteHostFile(Ms0("a.txt"), "abcdef");
  const int32_t error = kernel_error::Code(kernel_error::kErrnoBase | EIO);
  EXPECT_EQ(ReadsOf("ms0:/a.txt"), (std::vector<int32_t>{1, 1, error, 1, 1, 1}));
}

TEST_F(FaultsTest, ReadsOfOnePathAloneCount) {
  sim::Faults faults;
  faults.failRead = 2;
  faults.readPath = "ms0:/b.txt";
  BootWith(faults);
  WriteHostFile(Ms0("a.txt"), "abcdef");
  WriteHostFile(Ms0("b.txt"), "abcdef");
  const int32_t error = kernel_error::Code(kernel_error::kErrnoBase | EIO);
  EXPECT_EQ(ReadsOf("ms0:/a.txt"), (std::vector<int32_t>{1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(ReadsOf("ms0:/b.txt"), (std::vector<int32_t>{1, error, 1, 1, 1, 1}));
}

TEST_F(FaultsTest, EveryWriteAfterTheKthFindsTheMediumFull) {
  sim::Faults faults;
  faults.fullAfterWrite = 2;
  BootWith(faults);
  int32_t fd = sceIoOpen("ms0:/w.bin", kIoWriteOnly | kIoCreate | kIoTruncate, kIoAccessMode);
  std::vector<int32_t> results;
  for (int i = 0; i < 4; ++i) results.push_back(sceIoWrite(fd, "xy", 2));
  sceIoClose(fd);
  EXPECT_EQ(results, (std::vector<int32_t>{2, 2, kernel_error::kNoSpace, kernel_error::kNoSpace}));
  EXPECT_EQ(std::filesystem::file_size(Ms0("w.bin")), 4u);
}

TEST_F(FaultsTest, OpensOfOnePathFailWithTheGivenCode) {
  sim::Faults faults;
  faults.openPath = "ms0:/locked.ini";
  faults.openError = kernel_error::kAccessDenied;
  BootWith(faults);
  WriteHostFile(Ms0("locked.ini"), "x");
  WriteHostFile(Ms0("other.ini"), "x");
  EXPECT_EQ(sceIoOpen("ms0:/locked.ini", kIoReadOnly, kIoAccessMode), kernel_error::kAccessDenied);
  int32_t other = sceIoOpen("ms0:/other.ini", kIoReadOnly, kIoAccessMode);
  EXPECT_GE(other, 0);
  sceIoClose(other);
}

// Allocation, creation and peeks, made by a stand-in module.
struct ModuleCalls {
  std::vector<int32_t> allocations;  // 1 for a block, the code otherwise
  int32_t named = 0;
  int32_t other = 0;
  std::vector<int32_t> peeks;
};
ModuleCalls g_calls;

int32_t Idle(uint32_t, void*) {
  return 0;
}

int32_t StandInModule(uint32_t, void*) {
  for (int i = 0; i < 4; ++i) {
    int32_t id = sceKernelAllocPartitionMemory(kPartitionUser, "memory", kMemoryLow, 64, nullptr);
    g_calls.allocations.push_back(id >= 0 ? 1 : id);
  }
  g_calls.named = sceKernelCreateThread("PBPThread", Idle, 32, 4096, 0, nullptr);
  g_calls.other = sceKernelCreateThread("Other", Idle, 32, 4096, 0, nullptr);
  CtrlSample sample{};
  for (int i = 0; i < 3; ++i) {
    g_calls.peeks.push_back(sceCtrlPeekBufferPositive(&sample, 1));
    sceKernelDelayThread(static_cast<uint32_t>(kSecond));
  }
  return 0;
}

TEST_F(FaultsTest, ModuleCallsFailAsPlanned) {
  g_calls = {};
  sim::Scenario scenario;
  scenario.plugin = StandInModule;
  scenario.faults.failAllocation = 2;
  scenario.faults.failThreadName = "PBPThread";
  scenario.faults.emptyPeeksFromUs = kSecond / 2;
  scenario.faults.emptyPeeksUntilUs = 3 * kSecond / 2;
  // The scenario's own allocations are not the module's and are not counted.
  scenario.threads.push_back({"game", 20, true, 0, [] {
                                return sceKernelAllocPartitionMemory(kPartitionUser, "memory",
                                                                     kMemoryLow, 64, nullptr);
                              }});
  Boot(std::move(scenario));
  machine->RunUntil(4 * kSecond);

  EXPECT_EQ(g_calls.allocations, (std::vector<int32_t>{1, kernel_error::kNoMemory, 1, 1}));
  EXPECT_EQ(g_calls.named, kernel_error::kNoMemory);
  EXPECT_GE(g_calls.other, 0);
  ASSERT_EQ(g_calls.peeks.size(), 3u);
  EXPECT_EQ(g_calls.peeks[0], 1);
  EXPECT_LT(g_calls.peeks[1], 0);
  EXPECT_EQ(g_calls.peeks[2], 1);
  // The second and third peeks were handed the first one's sample.
  EXPECT_EQ(machine->UnclearedPeeks(), 2u);
}

// A file written under one name and renamed is the stream's file from then on.
TEST_F(FaultsTest, ShotRecordsFollowARename) {
  Boot();
  std::FILE* file = OpenDeviceStream("ms0:/shot.png.tmp", "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("picture", file);
  std::fclose(file);
  ASSERT_EQ(sceIoRename("ms0:/shot.png.tmp", "ms0:/shot.png"), 0);

  std::vector<sim::ShotRecord> streams = machine->Streams();
  ASSERT_EQ(streams.size(), 1u);
  EXPECT_EQ(streams[0].devicePath, "ms0:/shot.png");
  EXPECT_EQ(streams[0].hostPath, Ms0("shot.png"));
  EXPECT_EQ(streams[0].bytes, 7u);
}

}  // namespace
}  // namespace files_test
