// Partition memory: which partitions a model has, low-end first-fit blocks,
// ids, statistics, and released bytes poisoned.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "sim/machine/machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEST_ASAN 1
#endif
#ifdef TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;
constexpr uint8_t kReleasedByte = 0xDB;

int32_t Alloc(int32_t partition, uint32_t size) {
  return sceKernelAllocPartitionMemory(partition, "memory", kMemoryLow, size, nullptr);
}

uint8_t* Head(int32_t id) {
  return static_cast<uint8_t*>(sceKernelGetBlockHeadAddr(id));
}

sim::Scenario SmallUserVolatile(uint32_t size) {
  sim::Scenario scenario;
  scenario.partitionSizes[kPartitionUserVolatile] = size;
  return scenario;
}

TEST(PartitionsTest, ModelsAndSizes) {
  const std::vector<int32_t> base = {1, 2, 4, 5};
  const std::vector<int32_t> all = {1, 2, 4, 5, 8, 9, 10, 11};
  for (int32_t model = 0; model <= 8; ++model) {
    SCOPED_TRACE(model);
    sim::Scenario scenario;
    scenario.model = model;
    sim::Machine machine(scenario);
    EXPECT_EQ(machine.PartitionIds(), model == 0 ? base : all);
    EXPECT_EQ(machine.Partition(kPartitionUser).size, 24 * kMegabyte);
    EXPECT_EQ(machine.Partition(8).exists, model != 0);
    const int32_t id = Alloc(8, 16);
    if (model == 0) {
      EXPECT_EQ(id, kernel_error::kIllegalPartition);
    } else {
      EXPECT_GE(id, 0);
    }
    for (int32_t missing : {0, 3, 6, 7, 12, -1}) {
      EXPECT_EQ(Alloc(missing, 16), kernel_error::kIllegalPartition);
      EXPECT_FALSE(machine.Partition(missing).exists);
    }
  }
}

TEST(PartitionsTest, BlocksComeFromTheLowEndFirstFit) {
  sim::Machine machine(SmallUserVolatile(4 * 256));
  const int32_t a = Alloc(kPartitionUserVolatile, 256);
  const int32_t b = Alloc(kPartitionUserVolatile, 1);  // takes a whole aligned span
  const int32_t c = Alloc(kPartitionUserVolatile, 300);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  uint8_t* base = Head(a);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 256, 0u);
  EXPECT_EQ(Head(b), base + 256);
  EXPECT_EQ(Head(c), base + 512);
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 1), kernel_error::kNoMemory);

  ASSERT_EQ(sceKernelFreePartitionMemory(b), 0);
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 257), kernel_error::kNoMemory);  // the gap is too small
  const int32_t d = Alloc(kPartitionUserVolatile, 0);
  ASSERT_GE(d, 0);
  EXPECT_EQ(Head(d), base + 256);
  ASSERT_EQ(sceKernelFreePartitionMemory(a), 0);
  ASSERT_EQ(sceKernelFreePartitionMemory(c), 0);
  const int32_t e = Alloc(kPartitionUserVolatile, 512);
  EXPECT_EQ(Head(e), base + 512);   // the low gap holds one span only
  std::memset(Head(e), 0x5A, 512);  // the whole block is writable
}

TEST(PartitionsTest, ExhaustionAndReturn) {
  sim::Machine machine(SmallUserVolatile(1024));
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 1025), kernel_error::kNoMemory);
  const int32_t all = Alloc(kPartitionUserVolatile, 1024);
  ASSERT_GE(all, 0);
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 0), kernel_error::kNoMemory);
  EXPECT_GE(Alloc(kPartitionUser, 1024), 0);  // other partitions are unaffected
  ASSERT_EQ(sceKernelFreePartitionMemory(all), 0);
  EXPECT_GE(Alloc(kPartitionUserVolatile, 1024), 0);
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 0xFFFFFFFFu), kernel_error::kNoMemory);
}

TEST(PartitionsTest, BlockIdsAreNeverReused) {
  sim::Machine machine{sim::Scenario{}};
  std::vector<int32_t> seen;
  for (int round = 0; round < 4; ++round) {
    const int32_t id = Alloc(kPartitionUser, 64);
    ASSERT_GE(id, 0);
    for (int32_t old : seen) EXPECT_NE(id, old);
    seen.push_back(id);
    ASSERT_EQ(sceKernelFreePartitionMemory(id), 0);
    EXPECT_EQ(Head(id), nullptr);
    EXPECT_EQ(sceKernelFreePartitionMemory(id), kernel_error::kUnknownBlock);
  }
  EXPECT_EQ(sceKernelFreePartitionMemory(12345), kernel_error::kUnknownBlock);
  EXPECT_EQ(Head(-1), nullptr);
}

TEST(PartitionsTest, CurrentAndPeakBytesCountWhatWasAskedFor) {
  sim::Machine machine{sim::Scenario{}};
  const int32_t a = Alloc(kPartitionKernel, 100);
  const int32_t b = Alloc(kPartitionKernel, 1000);
  ASSERT_EQ(sceKernelFreePartitionMemory(a), 0);
  const int32_t c = Alloc(kPartitionKernel, 8);
  sim::PartitionStats stats = machine.Partition(kPartitionKernel);
  EXPECT_TRUE(stats.exists);
  EXPECT_EQ(stats.size, 3 * kMegabyte);
  EXPECT_EQ(stats.currentBytes, 1008u);
  EXPECT_EQ(stats.peakBytes, 1100u);
  EXPECT_EQ(stats.blocks, 2u);
  ASSERT_EQ(sceKernelFreePartitionMemory(b), 0);
  ASSERT_EQ(sceKernelFreePartitionMemory(c), 0);
  stats = machine.Partition(kPartitionKernel);
  EXPECT_EQ(stats.currentBytes, 0u);
  EXPECT_EQ(stats.peakBytes, 1100u);
  EXPECT_EQ(stats.blocks, 0u);
}

TEST(PartitionsTest, OnlyLowEndBlocksAtNoFixedAddress) {
  sim::Machine machine{sim::Scenario{}};
  char somewhere = 0;
  EXPECT_LT(sceKernelAllocPartitionMemory(kPartitionUser, "memory", 1, 16, nullptr), 0);
  EXPECT_LT(sceKernelAllocPartitionMemory(kPartitionUser, "memory", 0, 16, &somewhere), 0);
  EXPECT_EQ(machine.Partition(kPartitionUser).blocks, 0u);
}

TEST(PartitionsTest, ReleasedBytesHoldThePoisonPattern) {
  sim::Machine machine{sim::Scenario{}};
  const int32_t id = Alloc(kPartitionUser, 40);
  uint8_t* head = Head(id);
  std::memset(head, 0x11, 40);
  ASSERT_EQ(sceKernelFreePartitionMemory(id), 0);
#ifdef TEST_ASAN
  ASAN_UNPOISON_MEMORY_REGION(head, 256);
#endif
  for (int i = 0; i < 256; ++i) ASSERT_EQ(head[i], kReleasedByte) << i;
}

#ifdef TEST_ASAN
TEST(PartitionsDeathTest, UseAfterReleaseIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sim::Machine machine{sim::Scenario{}};
        const int32_t id = Alloc(kPartitionUser, 40);
        volatile uint8_t* head = Head(id);
        sceKernelFreePartitionMemory(id);
        head[3] = 1;
      },
      "use-after-poison");
}

TEST(PartitionsDeathTest, OverrunPastTheBlockEndIsReported) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        sim::Machine machine{sim::Scenario{}};
        volatile uint8_t* head = Head(Alloc(kPartitionUser, 40));
        head[40] = 1;
      },
      "use-after-poison");
}
#endif

}  // namespace
