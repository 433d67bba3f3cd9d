// Loads and stores on little-endian host memory, and the merges of the
// unaligned word halves (lwl/lwr, swl/swr) with the aligned word they touch.
#pragma once

#include <cstdint>
#include <cstring>

namespace sim::mips::memory_access {

template <typename T>
inline T Read(const uint8_t* host) {
  T value;
  std::memcpy(&value, host, sizeof value);
  return value;
}

template <typename T>
inline void Write(uint8_t* host, T value) {
  std::memcpy(host, &value, sizeof value);
}

// byte is the address's place in its word (0 - 3).
inline uint32_t LoadLeft(uint32_t reg, uint32_t word, uint32_t byte) {
  return (reg & (0x00ffffffu >> (8 * byte))) | (word << (8 * (3 - byte)));
}
inline uint32_t LoadRight(uint32_t reg, uint32_t word, uint32_t byte) {
  return (reg & ~(0xffffffffu >> (8 * byte))) | (word >> (8 * byte));
}
inline uint32_t StoreLeft(uint32_t word, uint32_t reg, uint32_t byte) {
  return (word & ~(0xffffffffu >> (8 * (3 - byte)))) | (reg >> (8 * (3 - byte)));
}
inline uint32_t StoreRight(uint32_t word, uint32_t reg, uint32_t byte) {
  return (word & ~(0xffffffffu << (8 * byte))) | (reg << (8 * byte));
}

}  // namespace sim::mips::memory_access
