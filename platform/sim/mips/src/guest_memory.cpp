// Address translation between the MIPS processor and the host, by region.
#include "sim/mips/guest_memory.h"

#include <cstring>

namespace sim::mips {

// Translates between handheld addresses and host pointers by scanning the regions in the order
// they were added; the first one holding the address decides. A range or text that runs past its
// region's end gives null, even if another region follows directly.
uint8_t* GuestMemory::Host(uint32_t address, uint32_t length) const {
  for (const Region& r : regions_) {
    if (address < r.guest || address - r.guest >= r.size) continue;
    uint32_t offset = address - r.guest;
    // Compares with the room left, so a huge length cannot wrap: at offset 0xF0 of 0x100 bytes,
    // 0x10 fit and 0x11 do not.
    if (length > r.size - offset) return nullptr;
    return r.host + offset;
  }
  return nullptr;
}

const char* GuestMemory::HostText(uint32_t address) const {
  for (const Region& r : regions_) {
    if (address < r.guest || address - r.guest >= r.size) continue;
    uint32_t offset = address - r.guest;
    const void* end = std::memchr(r.host + offset, 0, r.size - offset);
    return end != nullptr ? reinterpret_cast<const char*>(r.host + offset) : nullptr;
  }
  return nullptr;
}

std::optional<uint32_t> GuestMemory::Guest(const void* host) const {
  const auto* byte = static_cast<const uint8_t*>(host);
  for (const Region& r : regions_) {
    if (byte >= r.host && byte < r.host + r.size) {
      return r.guest + static_cast<uint32_t>(byte - r.host);
    }
  }
  return std::nullopt;
}

}  // namespace sim::mips
