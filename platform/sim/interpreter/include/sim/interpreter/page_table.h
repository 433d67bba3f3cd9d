// Guest pages to host memory, two levels deep: a load or store finds its
// host byte in two lookups, whatever the number of regions.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace sim::mips {

class PageTable {
 public:
  static constexpr uint32_t kPageBytes = 4096;
  static constexpr uint32_t kPageMask = kPageBytes - 1;

  // Places size bytes (rounded up to whole pages) of host at guest; throws
  // std::runtime_error, in the reference engine's words, for an address off
  // a page's start or a page already placed.
  void Map(uint32_t guest, uint32_t size, uint8_t* host);
  // The host byte at address, or null where nothing is placed.
  uint8_t* Host(uint32_t address) const {
    const Leaf* leaf = top_[address >> kTopShift].get();
    if (leaf == nullptr) return nullptr;
    uint8_t* page = (*leaf)[(address >> kPageShift) & kLeafMask];
    return page == nullptr ? nullptr : page + (address & kPageMask);
  }

 private:
  static constexpr uint32_t kPageShift = 12;
  static constexpr uint32_t kTopShift = 22;
  static constexpr uint32_t kLeafPages = 1024;
  static constexpr uint32_t kLeafMask = kLeafPages - 1;
  using Leaf = std::array<uint8_t*, kLeafPages>;

  uint8_t*& Slot(uint32_t address);

  std::array<std::unique_ptr<Leaf>, kLeafPages> top_;
};

}  // namespace sim::mips
