// Partition blocks: the partitions chosen per firmware, application and
// model, the order they are tried in, and the header that frees and resizes.
#include "base/partition_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "handheld.h"
#include "platform/memory.h"

namespace capture_test {
namespace {

using Row = std::array<int32_t, 7>;

// The partitions to try, as the table of firmware, application and model
// gives them; written out apart from the module's table.
Row ExpectedRow(int firmware, int32_t appType, int32_t model) {
  // The system menu's row is the same for both firmwares and for model 0 as well, so this test has
  // to come before the one on the model.
  if (appType == 0x100) return {2, 5, 4, 1, 0, 0, 0};
  // On model 0 the firmware plays no part, only the application type: 0x200 has its own row, and
  // what is left, 0x300 here, takes the other.
  if (model == 0) return appType == 0x200 ? Row{1, 2, 0, 0, 0, 0, 0} : Row{4, 1, 2, 0, 0, 0, 0};
  // From model 1 on, 0x200 and 0x300 share a row and only the firmware decides. The zeros fill the
  // array to seven entries and mark the end of the row.
  if (firmware == 5) return {8, 10, 4, 1, 2, 0, 0};
  return {9, 11, 8, 4, 1, 2, 0};
}

// What one run of SelectPartitions leaves behind. The tests expect a result of 1 or 0, so a -1
// that survives means the thread never got through the call.
struct Selection {
  int32_t result = -1;
  // Empty when PartitionList was null after the call.
  std::optional<Row> row;
};

// Boots a machine of its own for each combination and calls SelectPartitions on a thread inside
// it. The lambda writes to `selection` by reference while RunUntil runs, so the values are there
// only after that call returns.
Selection SelectOn(uint32_t firmwareVersion, int32_t appType, int32_t model, bool userMode) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.firmwareVersion = firmwareVersion;
  handheld.scenario.applicationType = appType;
  handheld.scenario.model = model;
  Selection selection;
  AddDirectThread(
      handheld.scenario,
      [&] {
        selection.result = SelectPartitions();
        // The list is copied while the thread is still running, so that the comparison needs
        // nothing of the machine afterwards. All seven entries are read, so the zeros after the
        // last partition are compared too.
        if (PartitionList) {
          Row row;
          std::memcpy(row.data(), PartitionList, sizeof row);
          selection.row = row;
        }
      },
      userMode);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);
  return selection;
}

// Two firmwares, three types and nine models make 54 boots. The expected row comes from
// ExpectedRow, so a slip in the module's table cannot hide in the test.
TEST(SelectPartitionsTest, EveryFirmwareApplicationAndModelGetsItsRow) {
  for (int firmware : {5, 6}) {
    for (int32_t appType : {0x100, 0x200, 0x300}) {
      for (int32_t model = 0; model <= 8; ++model) {
        SCOPED_TRACE(::testing::Message() << "firmware " << firmware << ", type 0x" << std::hex
                                          << appType << std::dec << ", model " << model);
        // The firmware's major number sits in the top byte: 5 gives 0x05060010 and 6 gives
        // 0x06060010.
        Selection selection =
            SelectOn(static_cast<uint32_t>(firmware) << 24 | 0x060010u, appType, model, false);
        EXPECT_EQ(selection.result, 1);
        ASSERT_TRUE(selection.row.has_value());
        EXPECT_EQ(*selection.row, ExpectedRow(firmware, appType, model));
      }
    }
  }
}

// One combination for which SelectPartitions must return 0 and leave the list null.
struct Outside {
  uint32_t firmwareVersion;
  int32_t appType;
  int32_t model;
};

// GoogleTest prints the parameter through this operator when a case fails.
std::ostream& operator<<(std::ostream& out, const Outside& c) {
  return out << std::hex << "firmware 0x" << c.firmwareVersion << ", type 0x" << c.appType
             << std::dec << ", model " << c.model;
}

class SelectOutsideTest : public ::testing::TestWithParam<Outside> {};

// No row exists for these; choosing one would read outside the table.
TEST_P(SelectOutsideTest, NoRowMeansPartitionTwoAlone) {
  Outside param = GetParam();
  Selection selection = SelectOn(param.firmwareVersion, param.appType, param.model, false);
  EXPECT_EQ(selection.result, 0);
  EXPECT_FALSE(selection.row.has_value());
}

// The first three have a top byte other than 5 or 6. The rest have a type other than 0x100, 0x200
// and 0x300. 0x180 and 0x210 catch a lookup that merely divides by 0x100: they would become 1 and
// 2 and pass for 0x100 and 0x200.
INSTANTIATE_TEST_SUITE_P(
    Combinations, SelectOutsideTest,
    ::testing::Values(Outside{0x04000000, 0x200, 1}, Outside{0x07000000, 0x200, 1},
                      Outside{0xFF000000, 0x100, 1}, Outside{0x06060010, 0x000, 1},
                      Outside{0x06060010, 0x400, 1}, Outside{0x06060010, 0x180, 1},
                      Outside{0x06060010, 0x210, 1}));

// The type and the thread's mode are what differ from a plain selection: 0x200 has a row for a
// kernel-mode caller, but from user mode no list is set and BlockAlloc falls back to partition 2.
TEST(SelectPartitionsTest, UserModeCallerTakesEveryBlockFromPartitionTwo) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  // Both start at values the test does not accept, so a thread that never ran cannot pass.
  int32_t result = -1;
  bool listSet = true;
  void* blocks[3] = {};
  AddDirectThread(
      handheld.scenario,
      [&] {
        result = SelectPartitions();
        listSet = PartitionList != nullptr;
        for (void*& block : blocks) block = BlockAlloc(1000);
      },
      true);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  EXPECT_EQ(result, 0);
  EXPECT_FALSE(listSet);
  for (void* block : blocks) EXPECT_NE(block, nullptr);
  // Partition 2 must hold all three blocks and the others none.
  for (int32_t id : machine.PartitionIds())
    EXPECT_EQ(machine.Partition(id).blocks, id == 2 ? 3u : 0u) << "partition " << id;
  // Each block of 1000 bytes takes 1008 from the partition, the 8 more being the header that
  // BlockAlloc puts in front.
  EXPECT_EQ(machine.Partition(2).currentBytes, 3u * 1008u);
}

// Firmware 6, a game, model 1: 9, 11, 8, 4, 1, 2 in that order. Partitions
// made too small for the block are passed over, and so are those the kernel
// refuses: the strict one refuses 9 and 11 and serves 8 from 2's memory.
struct OrderCase {
  sim::KernelRules kernel;
  // Partitions cut down to 512 bytes, too few for the 4096 the test asks for.
  std::vector<int32_t> tooSmall;
  int32_t expected;  // 0: no block at all
};

void PrintTo(const OrderCase& c, std::ostream* out) {
  *out << (c.kernel == sim::KernelRules::Strict ? "strict kernel, " : "lenient kernel, ")
       << c.tooSmall.size() << " partitions full, block expected in " << c.expected;
}

class BlockOrderTest : public ::testing::TestWithParam<OrderCase> {};

TEST_P(BlockOrderTest, FirstPartitionWithRoomInRowOrder) {
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  handheld.scenario.model = 1;
  handheld.scenario.kernelRules = GetParam().kernel;
  for (int32_t id : GetParam().tooSmall) handheld.scenario.partitionSizes[id] = 512;
  void* block = nullptr;
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    block = BlockAlloc(4096);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  // An expected partition of 0 matches no id in the loop below, so that case demands a null block
  // and no block held anywhere.
  EXPECT_EQ(block != nullptr, GetParam().expected != 0);
  for (int32_t id : machine.PartitionIds())
    EXPECT_EQ(machine.Partition(id).blocks, id == GetParam().expected ? 1u : 0u)
        << "partition " << id;
}

constexpr sim::KernelRules kLenient = sim::KernelRules::Lenient;
constexpr sim::KernelRules kStrict = sim::KernelRules::Strict;

// The lenient cases fill the row one partition at a time, from 9 to 2. The strict ones start at 2,
// since 9 and 11 are refused and 8 draws on 2's memory: with 2 too small, 8 fails as well and 4 is
// next.
INSTANTIATE_TEST_SUITE_P(Rows, BlockOrderTest,
                         ::testing::Values(OrderCase{kLenient, {}, 9}, OrderCase{kLenient, {9}, 11},
                                           OrderCase{kLenient, {9, 11}, 8},
                                           OrderCase{kLenient, {9, 11, 8}, 4},
                                           OrderCase{kLenient, {9, 11, 8, 4}, 1},
                                           OrderCase{kLenient, {9, 11, 8, 4, 1}, 2},
                                           OrderCase{kLenient, {9, 11, 8, 4, 1, 2}, 0},
                                           OrderCase{kStrict, {}, 2}, OrderCase{kStrict, {2}, 4},
                                           OrderCase{kStrict, {2, 4}, 1},
                                           OrderCase{kStrict, {2, 4, 1}, 0}));

// The system menu's row ends at its first 0: partitions past it are never
// asked, though they exist on this model.
TEST(BlockAllocTest, RowEndsAtItsFirstZero) {
  UseDefaultSettings();
  Handheld handheld;
  for (int32_t id : {2, 5, 4, 1}) handheld.scenario.partitionSizes[id] = 512;
  // Starts non-null, so a null at the end can only have come from BlockAlloc.
  void* block = reinterpret_cast<void*>(1);
  AddDirectThread(handheld.scenario, [&] {
    SelectPartitions();
    block = BlockAlloc(4096);
  });
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  EXPECT_EQ(block, nullptr);
  for (int32_t id : machine.PartitionIds()) EXPECT_EQ(machine.Partition(id).blocks, 0u) << id;
}

// Blocks apart from the application: each row's partitions but 2, 5 and 8,
// in the row's order; the application's own are never asked, though they
// have room. Each step makes one more of the row's partitions too small. The
// strict kernel refuses 9, 10 and 11, and serves 8 from 2.
struct ApartCase {
  const char* name;
  sim::KernelRules kernel;
  uint32_t firmwareVersion;
  int32_t appType;
  int32_t model;
  // The partitions that should serve the block, in turn, after both the application's own and
  // those the kernel refuses are left out.
  std::vector<int32_t> order;
};

void PrintTo(const ApartCase& c, std::ostream* out) {
  *out << c.name;
}

class BlockApartTest : public ::testing::TestWithParam<ApartCase> {};

TEST_P(BlockApartTest, RowOrderWithoutTheApplicationsPartitions) {
  const ApartCase& c = GetParam();
  // Runs one step past the last partition. For {9, 11, 4, 1}, two full means 4 is expected, and
  // four full means no block, even though 2 and 8 keep their room.
  for (size_t full = 0; full <= c.order.size(); ++full) {
    UseDefaultSettings();
    // A new handheld for each step, so that sizes and blocks of the step before do not carry over.
    Handheld handheld;
    handheld.scenario.firmwareVersion = c.firmwareVersion;
    handheld.scenario.applicationType = c.appType;
    handheld.scenario.model = c.model;
    handheld.scenario.kernelRules = c.kernel;
    for (size_t i = 0; i < full; ++i) handheld.scenario.partitionSizes[c.order[i]] = 512;
    void* block = nullptr;
    AddDirectThread(handheld.scenario, [&] {
      SelectPartitions();
      block = BlockAllocApart(4096);
    });
    sim::Machine machine(handheld.scenario);
    machine.RunUntil(100 * kMs);

    const int32_t expected = full < c.order.size() ? c.order[full] : 0;
    EXPECT_EQ(block != nullptr, expected != 0) << full << " full";
    for (int32_t id : machine.PartitionIds())
      EXPECT_EQ(machine.Partition(id).blocks, id == expected ? 1u : 0u)
          << full << " full, partition " << id;
  }
}

// Firmware5Pops shows both filters: from 8, 10, 4, 1, 2 the application's 8 and 2 drop out, the
// strict kernel refuses 10, and 4, 1 remain. Its lenient twin keeps 10.
INSTANTIATE_TEST_SUITE_P(
    Rows, BlockApartTest,
    ::testing::Values(ApartCase{"SystemMenu", kStrict, 0x06060010, 0x100, 1, {4, 1}},
                      ApartCase{"GameModel0", kStrict, 0x06060010, 0x200, 0, {1}},
                      ApartCase{"PopsModel0", kStrict, 0x05050010, 0x300, 0, {4, 1}},
                      ApartCase{"Firmware5Pops", kStrict, 0x05050010, 0x300, 3, {4, 1}},
                      ApartCase{"Firmware6Game", kStrict, 0x06060010, 0x200, 4, {4, 1}},
                      ApartCase{"Firmware5PopsLenient", kLenient, 0x05050010, 0x300, 3, {10, 4, 1}},
                      ApartCase{
                          "Firmware6GameLenient", kLenient, 0x06060010, 0x200, 4, {9, 11, 4, 1}}),
    [](const auto& param) { return std::string(param.param.name); });

// Without a row, the partitions apart from the application are unknown.
TEST(BlockApartNoRowTest, UserModeCallerGetsNone) {
  // Unlike BlockAlloc, which serves a user-mode caller from partition 2, BlockAllocApart has to
  // return null here, because 2 is one of the application's own.
  UseDefaultSettings();
  Handheld handheld;
  handheld.scenario.applicationType = 0x200;
  void* block = reinterpret_cast<void*>(1);
  AddDirectThread(
      handheld.scenario,
      [&] {
        SelectPartitions();
        block = BlockAllocApart(4096);
      },
      true);
  sim::Machine machine(handheld.scenario);
  machine.RunUntil(100 * kMs);

  EXPECT_EQ(block, nullptr);
  for (int32_t id : machine.PartitionIds()) EXPECT_EQ(machine.Partition(id).blocks, 0u) << id;
}

// The block operations on one kernel-mode thread; each check is recorded and
// reported after the run.
class BlockOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override { UseDefaultSettings(); }

  // Runs the body on a thread of the simulated machine, after SelectPartitions has set the row.
  // Bodies store what they see in locals of the test, which checks them once Run has returned and
  // the machine is gone.
  void Run(std::function<void(sim::Machine&)> body) {
    sim::Machine* machine = nullptr;
    AddDirectThread(handheld.scenario, [&] {
      SelectPartitions();
      body(*machine);
    });
    sim::Machine m(handheld.scenario);
    // The thread must be in the scenario before the machine is built, yet its body needs the
    // machine. The pointer closes that circle and has to be set before RunUntil lets the body use
    // it.
    machine = &m;
    m.RunUntil(100 * kMs);
  }

  // Sums over all partitions, so a block left in an unexpected one is counted too.
  uint32_t HeldBlocks(sim::Machine& machine) {
    uint32_t blocks = 0;
    for (int32_t id : machine.PartitionIds()) blocks += machine.Partition(id).blocks;
    return blocks;
  }

  Handheld handheld;
};

TEST_F(BlockOperationsTest, HeaderCarriesIdAndSizeAndFreeReleases) {
  std::vector<uint32_t> heldWhileAllocated;
  uint32_t heldAfterFree = 99;
  bool headerMatches = false;
  bool emptyBlockValid = false;
  Run([&](sim::Machine& machine) {
    uint8_t* block = static_cast<uint8_t*>(BlockAlloc(100));
    // A request for 0 bytes still yields a real block, which counts as held and has to be freed.
    void* empty = BlockAlloc(0);
    emptyBlockValid = empty != nullptr;
    heldWhileAllocated.push_back(HeldBlocks(machine));
    int32_t id;
    uint32_t size;
    // The header is the 8 bytes before the address handed out: the kernel's block id at -8 and the
    // requested size at -4. The kernel's own block therefore starts at block - 8.
    std::memcpy(&id, block - 8, 4);
    std::memcpy(&size, block - 4, 4);
    headerMatches = size == 100 && sceKernelGetBlockHeadAddr(id) == block - 8;
    std::memset(block, 0x5A, 100);
    BlockFree(block);
    BlockFree(empty);
    heldAfterFree = HeldBlocks(machine);
  });
  EXPECT_TRUE(emptyBlockValid);
  EXPECT_EQ(heldWhileAllocated, std::vector<uint32_t>{2});
  EXPECT_TRUE(headerMatches);
  EXPECT_EQ(heldAfterFree, 0u);
}

// A block's address lies 8 past the start of its header, so 8 or less cannot belong to one. Such
// addresses must be turned away before any kernel call, which the unchanged call count shows.
TEST_F(BlockOperationsTest, AddressesBelowNineAreNoBlocks) {
  uint64_t callsBefore = 0;
  uint64_t callsAfter = 1;
  void* moved = reinterpret_cast<void*>(1);
  uint32_t held = 99;
  Run([&](sim::Machine& machine) {
    callsBefore = machine.KernelCalls();
    BlockFree(nullptr);
    BlockFree(reinterpret_cast<void*>(8));
    // Differs from the C library's realloc, which allocates when given null.
    moved = BlockRealloc(nullptr, 64);
    callsAfter = machine.KernelCalls();
    held = HeldBlocks(machine);
  });
  EXPECT_EQ(callsAfter, callsBefore);
  EXPECT_EQ(moved, nullptr);
  EXPECT_EQ(held, 0u);
}

TEST_F(BlockOperationsTest, ReallocKeepsTheContentsItCanHold) {
  bool shrunkKeeps = false;
  bool grownKeeps = false;
  uint32_t held = 99;
  Run([&](sim::Machine& machine) {
    uint8_t* block = static_cast<uint8_t*>(BlockAlloc(64));
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i);
    uint8_t* smaller = static_cast<uint8_t*>(BlockRealloc(block, 16));
    shrunkKeeps = smaller != nullptr;
    for (int i = 0; shrunkKeeps && i < 16; ++i) shrunkKeeps = smaller[i] == i;
    // Only the first 16 bytes can be checked from here on, as the shrink gave up the rest.
    uint8_t* larger = static_cast<uint8_t*>(BlockRealloc(smaller, 4096));
    grownKeeps = larger != nullptr;
    for (int i = 0; grownKeeps && i < 16; ++i) grownKeeps = larger[i] == i;
    // Writes the full new size, to show that the block really has 4096 bytes.
    std::memset(larger, 0, 4096);
    // One block left means that both moves released the block they replaced.
    held = HeldBlocks(machine);
    BlockFree(larger);
  });
  EXPECT_TRUE(shrunkKeeps);
  EXPECT_TRUE(grownKeeps);
  EXPECT_EQ(held, 1u);
}

// A grown block holds the old block's bytes and nothing from beyond them: a
// copy of the new size would bring the next block's bytes along.
TEST_F(BlockOperationsTest, GrownBlockTakesNothingFromBeyondTheOldOne) {
  constexpr size_t kOld = 16;
  constexpr size_t kNew = 4096;
  std::vector<uint8_t> neighbour(64), grownTail;
  // Gives 3, 10, 17 and so on, 64 different bytes, so a run of eight is not matched by filler or
  // zeros.
  for (size_t i = 0; i < neighbour.size(); ++i) neighbour[i] = static_cast<uint8_t>(i * 7 + 3);
  Run([&](sim::Machine&) {
    uint8_t* old = static_cast<uint8_t*>(BlockAlloc(kOld));
    uint8_t* next = static_cast<uint8_t*>(BlockAlloc(neighbour.size()));
    std::memset(old, 0x11, kOld);
    std::memcpy(next, neighbour.data(), neighbour.size());
    uint8_t* grown = static_cast<uint8_t*>(BlockRealloc(old, kNew));
    if (grown != nullptr) grownTail.assign(grown + kOld, grown + kNew);
    BlockFree(grown);
    BlockFree(next);
  });
  // Also fails when the realloc returned null, since the tail then stays empty and the search
  // would prove nothing.
  ASSERT_EQ(grownTail.size(), kNew - kOld);
  EXPECT_TRUE(std::search(grownTail.begin(), grownTail.end(), neighbour.begin(),
                          neighbour.begin() + 8) == grownTail.end());
}

TEST_F(BlockOperationsTest, FailedReallocLeavesTheOldBlock) {
  bool failed = false;
  bool oldIntact = false;
  Run([&](sim::Machine&) {
    uint8_t* block = static_cast<uint8_t*>(BlockAlloc(32));
    std::memset(block, 0x77, 32);
    // Nearly 4 GB, more than a partition can give. After the null the old block still belongs to
    // the caller, who frees it below.
    failed = BlockRealloc(block, 0xF0000000u) == nullptr;
    oldIntact = true;
    for (int i = 0; i < 32; ++i) oldIntact = oldIntact && block[i] == 0x77;
    BlockFree(block);
  });
  EXPECT_TRUE(failed);
  EXPECT_TRUE(oldIntact);
}

struct CallocCase {
  uint32_t count;
  uint32_t size;
  bool succeeds;
};

void PrintTo(const CallocCase& c, std::ostream* out) {
  *out << c.count << " x " << c.size;
}

class BlockCallocTest : public BlockOperationsTest,
                        public ::testing::WithParamInterface<CallocCase> {};

TEST_P(BlockCallocTest, ZeroedOrNullOnOverflow) {
  CallocCase param = GetParam();
  bool gotBlock = false;
  bool zeroed = true;
  uint32_t held = 99;
  Run([&](sim::Machine& machine) {
    // Leave released bytes behind for a careless calloc to hand out.
    void* dirty = BlockAlloc(8192);
    // The dirtied 8192 bytes are more than the largest successful case, 8000, asks for, so reused
    // memory would show up as 0xEE.
    std::memset(dirty, 0xEE, 8192);
    BlockFree(dirty);
    uint8_t* block = static_cast<uint8_t*>(BlockCalloc(param.count, param.size));
    gotBlock = block != nullptr;
    // Multiplied in 64 bits, so that the test's own count does not wrap as a 32-bit product would.
    uint64_t bytes = uint64_t{param.count} * param.size;
    for (uint64_t i = 0; block && i < bytes; ++i) zeroed = zeroed && block[i] == 0;
    held = HeldBlocks(machine);
    BlockFree(block);
  });
  EXPECT_EQ(gotBlock, param.succeeds);
  EXPECT_TRUE(zeroed);
  EXPECT_EQ(held, param.succeeds ? 1u : 0u);
}

// 0x10000 x 0x10000 wraps to 0 in 32 bits and 0xFFFFFFFF x 2 to 0xFFFFFFFE, and both must give
// null. 0 x 5 is truly empty and succeeds, so a product of 0 alone does not tell an overflow.
INSTANTIATE_TEST_SUITE_P(Sizes, BlockCallocTest,
                         ::testing::Values(CallocCase{16, 256, true}, CallocCase{0, 5, true},
                                           CallocCase{1, 8000, true},
                                           CallocCase{0x10000, 0x10000, false},
                                           CallocCase{0xFFFFFFFFu, 2, false}));

// With the 8 header bytes, 0xFFFFFFFC wraps to 4 in 32 bits. A kernel asked for 4 bytes would
// agree, and the caller would hold a block far smaller than requested.
TEST_F(BlockOperationsTest, SizeThatWouldWrapWithItsHeaderIsRefused) {
  void* block = reinterpret_cast<void*>(1);
  uint32_t held = 99;
  Run([&](sim::Machine& machine) {
    block = BlockAlloc(0xFFFFFFFCu);
    held = HeldBlocks(machine);
  });
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(held, 0u);
}

}  // namespace
}  // namespace capture_test
