// The page table's filling; reading it is inline.
#include "sim/interpreter/page_table.h"

#include <stdexcept>

#include "sim/mips/cpu_faults.h"

namespace sim::mips {

// Builds the two-level table that turns guest pages into host pointers. Map checks the whole range
// first and only then fills it through Slot, which creates a leaf on first use, so a refused range
// changes nothing.
uint8_t*& PageTable::Slot(uint32_t address) {
  std::unique_ptr<Leaf>& leaf = top_[address >> kTopShift];
  if (leaf == nullptr) leaf = std::make_unique<Leaf>(Leaf{});
  return (*leaf)[(address >> kPageShift) & kLeafMask];
}

void PageTable::Map(uint32_t guest, uint32_t size, uint8_t* host) {
  const uint64_t pages = (uint64_t{size} + kPageMask) / kPageBytes;
  const char* refusal = nullptr;
  // The sum is 64 bits wide: a range ending exactly at 4 GiB passes, and a longer one is refused,
  // not wrapped.
  if ((guest & kPageMask) != 0 || size == 0 || guest + pages * kPageBytes > (uint64_t{1} << 32))
    refusal = "Invalid argument (UC_ERR_ARG)";
  for (uint64_t i = 0; refusal == nullptr && i < pages; ++i) {
    if (Host(static_cast<uint32_t>(guest + i * kPageBytes)) != nullptr)
      refusal = "Invalid memory mapping (UC_ERR_MAP)";
  }
  if (refusal != nullptr) throw std::runtime_error("cannot map " + HexWord(guest) + ": " + refusal);
  for (uint64_t i = 0; i < pages; ++i)
    Slot(static_cast<uint32_t>(guest + i * kPageBytes)) = host + i * kPageBytes;
}

}  // namespace sim::mips
