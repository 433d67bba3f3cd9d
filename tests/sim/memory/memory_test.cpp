// Partition memory: which partitions a model and a kernel have, what each
// kernel answers for each id, low-end first-fit blocks, ids, statistics, and
// released bytes poisoned.
#include "platform/memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/errors.h"
#include "sim/machine/machine.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without
// __has_feature could not parse the call, even behind a && in the same condition.
#define TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// GCC defines this macro instead. If a compiler satisfies both checks, the second definition is
// identical to the first and therefore allowed.
#define TEST_ASAN 1
#endif
#ifdef TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr uint32_t kMegabyte = 1024 * 1024;
// Must equal the byte the simulator writes over released memory.
constexpr uint8_t kReleasedByte = 0xDB;

// Gives the block's id, or a negative kernel code when the request is refused, so callers test the
// sign before using the result as an id.
int32_t Alloc(int32_t partition, uint32_t size) {
  return sceKernelAllocPartitionMemory(partition, "memory", kMemoryLow, size, nullptr);
}

// Gives null for an id that names no live block, which BlockIdsAreNeverReused relies on.
uint8_t* Head(int32_t id) {
  return static_cast<uint8_t*>(sceKernelGetBlockHeadAddr(id));
}

// Shrinks one partition so that a few small blocks fill it; the other partitions keep their
// default sizes.
sim::Scenario SmallUserVolatile(uint32_t size) {
  sim::Scenario scenario;
  scenario.partitionSizes[kPartitionUserVolatile] = size;
  return scenario;
}

struct ModelCase {
  sim::KernelRules rules;
  int32_t model;
  // Compared as a whole vector with PartitionIds, so the order counts: ascending.
  std::vector<int32_t> ids;
  uint32_t kernelBytes;  // partition 1's size
};

// The partitions with memory of their own: 8 to 11 only on the lenient
// kernel's 64 MB models; on the three-partition kernel 1 holds 4 MB.
TEST(PartitionsTest, ModelsAndSizes) {
  using sim::KernelRules;
  const std::vector<int32_t> base = {1, 2, 4, 5};
  const std::vector<int32_t> all = {1, 2, 4, 5, 8, 9, 10, 11};
  std::vector<ModelCase> cases;
  // Nine models under three rules make 27 machines. Only the lenient rules give a list that
  // depends on the model, with model 0 lacking 8 to 11.
  for (int32_t model = 0; model <= 8; ++model) {
    cases.push_back({KernelRules::Strict, model, base, 3 * kMegabyte});
    cases.push_back({KernelRules::Lenient, model, model == 0 ? base : all, 3 * kMegabyte});
    cases.push_back({KernelRules::ThreePartitions, model, {1, 2, 5}, 4 * kMegabyte});
  }
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "rules " << static_cast<int>(c.rules) << " model " << c.model);
    sim::Scenario scenario;
    scenario.kernelRules = c.rules;
    scenario.model = c.model;
    sim::Machine machine(scenario);
    EXPECT_EQ(machine.PartitionIds(), c.ids);
    EXPECT_EQ(machine.Partition(kPartitionKernel).size, c.kernelBytes);
    EXPECT_EQ(machine.Partition(kPartitionUser).size, 24 * kMegabyte);
    // Goes past both ends of the valid ids and through the gaps. Partition 8 must not exist under
    // the strict rules, although requests for it can be served from 2.
    for (int32_t id = -1; id <= 12; ++id) {
      const bool own = std::find(c.ids.begin(), c.ids.end(), id) != c.ids.end();
      EXPECT_EQ(machine.Partition(id).exists, own) << id;
    }
  }
}

// What a request for one partition id gives: the partition whose memory
// served the block, or the kernel's code.
struct Answer {
  // 0 stands for no partition, since a served request is reported by a positive id.
  int32_t servedBy = 0;
  int32_t code = 0;
};

// Makes one request on a machine of its own, from inside a simulated thread because the answer
// depends on the caller's mode. The serving partition is then found by looking for the one that
// holds a block, which works because a fresh machine has none.
Answer Request(sim::KernelRules rules, int32_t model, int32_t partition, bool userMode) {
  // Declared before the machine because the thread's body writes to it by reference. If the body
  // never ran it would stay 0 and the answer would be 0 and 0, which no row of the table expects.
  int32_t result = 0;
  sim::Scenario scenario;
  scenario.kernelRules = rules;
  scenario.model = model;
  sim::ThreadSpec caller;
  caller.name = "caller";
  caller.userMode = userMode;
  caller.body = [&result, partition] {
    result = Alloc(partition, 16);
    return 0;
  };
  scenario.threads = {caller};
  sim::Machine machine(scenario);
  machine.RunFor(10);
  Answer answer;
  answer.code = result < 0 ? result : 0;
  // On the strict kernel 8 is not among these ids, so a block asked of 8 shows up under 2.
  for (int32_t id : machine.PartitionIds())
    if (machine.Partition(id).blocks > 0) answer.servedBy = id;
  return answer;
}

struct RequestCase {
  sim::KernelRules rules;
  int32_t model;
  int32_t partition;
  // Ids are positive and kernel codes negative, so one number can hold either outcome.
  int32_t kernelCaller;  // the partition that serves it, or the kernel's code
  int32_t userCaller;
};

// Each kernel's answer to each partition id, for kernel-mode and user-mode
// callers: the strict kernel keeps kernel memory from user mode, serves 8
// from 2 and refuses 7, 9, 10 and 11 with the measured codes.
TEST(PartitionsTest, EachKernelAnswersEachPartitionId) {
  using sim::KernelRules;
  constexpr KernelRules kStrict = KernelRules::Strict;
  constexpr KernelRules kLenient = KernelRules::Lenient;
  constexpr KernelRules kThree = KernelRules::ThreePartitions;
  constexpr int32_t kIllegal = kernel_error::kIllegalPartition;
  constexpr int32_t kArgument = kernel_error::kIllegalArgument;
  constexpr int32_t kDenied = kernel_error::kNotPermitted;
  constexpr int32_t kNone = kernel_error::kNoMemory;
  // For example, {kStrict, 1, 8, 2, kDenied} says that a kernel-mode caller asking for 8 gets a
  // block in 2, while a user-mode caller is refused. On model 0 the same id is illegal for both.
  // The three-partition kernel answers kNone for the ids it lacks, where the others have a code
  // for a bad partition or argument.
  const RequestCase cases[] = {
      {kStrict, 1, 1, 1, kDenied},
      {kStrict, 1, 2, 2, 2},
      {kStrict, 1, 3, kIllegal, kIllegal},
      {kStrict, 1, 4, 4, kDenied},
      {kStrict, 1, 5, 5, 5},
      {kStrict, 1, 6, kIllegal, kIllegal},
      {kStrict, 1, 7, kArgument, kArgument},
      {kStrict, 1, 8, 2, kDenied},
      {kStrict, 1, 9, kIllegal, kIllegal},
      {kStrict, 1, 10, kArgument, kArgument},
      {kStrict, 1, 11, kArgument, kArgument},
      {kStrict, 1, 0, kIllegal, kIllegal},
      {kStrict, 1, 12, kIllegal, kIllegal},
      {kStrict, 1, -1, kIllegal, kIllegal},
      {kStrict, 0, 8, kIllegal, kIllegal},
      {kStrict, 0, 10, kArgument, kArgument},
      {kLenient, 1, 1, 1, 1},
      {kLenient, 1, 4, 4, 4},
      {kLenient, 1, 7, kIllegal, kIllegal},
      {kLenient, 1, 8, 8, 8},
      {kLenient, 1, 9, 9, 9},
      {kLenient, 1, 10, 10, 10},
      {kLenient, 1, 11, 11, 11},
      {kLenient, 1, 12, kIllegal, kIllegal},
      {kLenient, 0, 8, kIllegal, kIllegal},
      {kLenient, 0, 11, kIllegal, kIllegal},
      {kThree, 1, 1, 1, kDenied},
      {kThree, 1, 2, 2, 2},
      {kThree, 1, 4, kNone, kNone},
      {kThree, 1, 5, 5, 5},
      {kThree, 1, 3, kNone, kNone},
      {kThree, 1, 8, kNone, kNone},
      {kThree, 1, 9, kNone, kNone},
      {kThree, 1, 11, kNone, kNone},
      {kThree, 1, 0, kNone, kNone},
  };
  for (const RequestCase& c : cases) {
    for (bool userMode : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << "rules " << static_cast<int>(c.rules) << " model " << c.model << " partition "
                   << c.partition << (userMode ? " user" : " kernel"));
      const int32_t expected = userMode ? c.userCaller : c.kernelCaller;
      const Answer answer = Request(c.rules, c.model, c.partition, userMode);
      // Both halves are checked each time: an expected 2 needs a block in 2 and code 0, while an
      // expected kDenied needs that code and no block left in any partition.
      EXPECT_EQ(answer.servedBy, expected > 0 ? expected : 0);
      EXPECT_EQ(answer.code, expected < 0 ? expected : 0);
    }
  }
}

// On the strict kernel a block asked of 8 takes 2's free space: a game that
// fills 2 leaves none for 8, and 8's own size is no memory of its own.
TEST(PartitionsTest, EightSharesTwosMemoryOnTheStrictKernel) {
  sim::Scenario scenario;
  scenario.partitionSizes[kPartitionUser] = 4096;
  // Far below the 4000 bytes asked of 8 next, so that request can succeed only if this size is
  // ignored and 2 serves it.
  scenario.partitionSizes[8] = 512;
  sim::Machine machine(scenario);
  const int32_t eight = Alloc(8, 4000);
  ASSERT_GE(eight, 0);
  // 4000 bytes round up to 16 spans of 256, which is all 4096 bytes of partition 2, so nothing is
  // left through either id.
  EXPECT_EQ(Alloc(kPartitionUser, 512), kernel_error::kNoMemory);
  EXPECT_EQ(Alloc(8, 512), kernel_error::kNoMemory);
  sim::PartitionStats two = machine.Partition(kPartitionUser);
  // Statistics count the 4000 bytes asked for, not the 4096 the block occupies.
  EXPECT_EQ(two.currentBytes, 4000u);
  EXPECT_EQ(two.peakBytes, 4000u);
  EXPECT_EQ(two.blocks, 1u);
  ASSERT_EQ(sceKernelFreePartitionMemory(eight), 0);
  // Needs the whole partition, so it succeeds only if the block asked of 8 went back to 2 in full.
  EXPECT_GE(Alloc(kPartitionUser, 4096), 0);
  EXPECT_EQ(machine.Partition(kPartitionUser).currentBytes, 4096u);
}

TEST(PartitionsTest, BlocksComeFromTheLowEndFirstFit) {
  // Four spans of 256 bytes. Block a takes the first, b the second, and c the last two, because
  // 300 bytes need more than one.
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
  // The 212 bytes that c leaves unused in its second span are not available to others.
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 1), kernel_error::kNoMemory);

  ASSERT_EQ(sceKernelFreePartitionMemory(b), 0);
  // Freeing b opens one span between a and c, and 257 bytes would need two.
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 257), kernel_error::kNoMemory);  // the gap is too small
  // A request for no bytes still takes a whole span, here the gap b left.
  const int32_t d = Alloc(kPartitionUserVolatile, 0);
  ASSERT_GE(d, 0);
  EXPECT_EQ(Head(d), base + 256);
  ASSERT_EQ(sceKernelFreePartitionMemory(a), 0);
  ASSERT_EQ(sceKernelFreePartitionMemory(c), 0);
  // With d still in the second span, the first and the last two are free. 512 bytes do not fit in
  // the first, so the search moves on to where c was.
  const int32_t e = Alloc(kPartitionUserVolatile, 512);
  EXPECT_EQ(Head(e), base + 512);   // the low gap holds one span only
  std::memset(Head(e), 0x5A, 512);  // the whole block is writable
}

TEST(PartitionsTest, ExhaustionAndReturn) {
  sim::Machine machine(SmallUserVolatile(1024));
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 1025), kernel_error::kNoMemory);
  const int32_t all = Alloc(kPartitionUserVolatile, 1024);
  ASSERT_GE(all, 0);
  // Even a block of no bytes needs a span, and none is free.
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 0), kernel_error::kNoMemory);
  EXPECT_GE(Alloc(kPartitionUser, 1024), 0);  // other partitions are unaffected
  ASSERT_EQ(sceKernelFreePartitionMemory(all), 0);
  EXPECT_GE(Alloc(kPartitionUserVolatile, 1024), 0);
  EXPECT_EQ(Alloc(kPartitionUserVolatile, 0xFFFFFFFFu), kernel_error::kNoMemory);
}

TEST(PartitionsTest, BlockIdsAreNeverReused) {
  sim::Machine machine{sim::Scenario{}};
  std::vector<int32_t> seen;
  // Each round frees its block before the next one asks, which is when an allocator that recycles
  // ids would hand the same one out again.
  for (int round = 0; round < 4; ++round) {
    const int32_t id = Alloc(kPartitionUser, 64);
    ASSERT_GE(id, 0);
    for (int32_t old : seen) EXPECT_NE(id, old);
    seen.push_back(id);
    ASSERT_EQ(sceKernelFreePartitionMemory(id), 0);
    EXPECT_EQ(Head(id), nullptr);
    // Releasing the same id a second time is refused, exactly like an id that was never given out.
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
  // a is gone, so b's 1000 and c's 8 remain.
  EXPECT_EQ(stats.currentBytes, 1008u);
  // Reached while a and b were both live, 100 + 1000. Adding c after a's release only brings the
  // total to 1008.
  EXPECT_EQ(stats.peakBytes, 1100u);
  EXPECT_EQ(stats.blocks, 2u);
  ASSERT_EQ(sceKernelFreePartitionMemory(b), 0);
  ASSERT_EQ(sceKernelFreePartitionMemory(c), 0);
  stats = machine.Partition(kPartitionKernel);
  EXPECT_EQ(stats.currentBytes, 0u);
  // Releasing everything does not lower the peak.
  EXPECT_EQ(stats.peakBytes, 1100u);
  EXPECT_EQ(stats.blocks, 0u);
}

TEST(PartitionsTest, OnlyLowEndBlocksAtNoFixedAddress) {
  sim::Machine machine{sim::Scenario{}};
  char somewhere = 0;
  EXPECT_LT(sceKernelAllocPartitionMemory(kPartitionUser, "memory", 1, 16, nullptr), 0);
  EXPECT_LT(sceKernelAllocPartitionMemory(kPartitionUser, "memory", 0, 16, &somewhere), 0);
  // A refused request must not leave a block behind.
  EXPECT_EQ(machine.Partition(kPartitionUser).blocks, 0u);
}

TEST(PartitionsTest, ReleasedBytesHoldThePoisonPattern) {
  sim::Machine machine{sim::Scenario{}};
  const int32_t id = Alloc(kPartitionUser, 40);
  uint8_t* head = Head(id);
  std::memset(head, 0x11, 40);
  ASSERT_EQ(sceKernelFreePartitionMemory(id), 0);
#ifdef TEST_ASAN
  // Released memory is also poisoned for AddressSanitizer, so reading it below would be reported.
  // Lifting the poison changes only the sanitizer's bookkeeping and leaves the bytes as they were.
  ASAN_UNPOISON_MEMORY_REGION(head, 256);
#endif
  // Covers the full 256-byte span, not just the 40 bytes asked for, so the rest of the span must
  // carry the pattern too.
  for (int i = 0; i < 256; ++i) ASSERT_EQ(head[i], kReleasedByte) << i;
}

#ifdef TEST_ASAN
TEST(PartitionsDeathTest, UseAfterReleaseIsReported) {
  // The threadsafe style runs the test binary afresh for the child instead of continuing after a
  // plain fork, which matters when host threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The machine is built inside the statement so that it exists only in the dying child. The
  // volatile pointer keeps the compiler from dropping a store nobody reads. The expected text is
  // the sanitizer's name for memory poisoned by hand, as opposed to freed heap memory.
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
  // Byte 40 is the first past the request yet still inside the block's 256-byte span, so the
  // poison has to begin where the request ends and not at the next span.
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
