// The MIPS processor's view of the simulated handheld's memory: host memory
// (partition arenas, video memory, the module's image) placed at the
// handheld's addresses. Kernel services get host pointers through it, and a
// pointer they give back becomes a handheld address again.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace sim::mips {

struct Region {
  uint32_t guest = 0;  // the handheld's address of the first byte
  uint32_t size = 0;
  uint8_t* host = nullptr;
};

class GuestMemory {
 public:
  void Add(const Region& region) { regions_.push_back(region); }
  const std::vector<Region>& Regions() const { return regions_; }

  // The host bytes of [address, address + length), or null unless they lie
  // wholly inside one region.
  uint8_t* Host(uint32_t address, uint32_t length) const;
  // A text at address, or null unless its terminator lies in the same region.
  const char* HostText(uint32_t address) const;
  // The handheld's address of a host byte inside a region.
  std::optional<uint32_t> Guest(const void* host) const;

 private:
  std::vector<Region> regions_;
};

}  // namespace sim::mips
