// Arithmetic, logic, shifts and comparisons: the operations that read and
// write general registers only. The trapping add and subtract report their
// overflow instead of writing.
#pragma once

#include <cstdint>

namespace sim::mips::alu {

inline bool AddOverflows(uint32_t a, uint32_t b, uint32_t sum) {
  return (((a ^ sum) & (b ^ sum)) >> 31) != 0;
}
inline bool SubtractOverflows(uint32_t a, uint32_t b, uint32_t difference) {
  return (((a ^ b) & (a ^ difference)) >> 31) != 0;
}
inline uint32_t ShiftRightArithmetic(uint32_t value, uint32_t by) {
  return static_cast<uint32_t>(static_cast<int32_t>(value) >> (by & 31));
}
inline uint32_t LessSigned(uint32_t a, uint32_t b) {
  return static_cast<int32_t>(a) < static_cast<int32_t>(b) ? 1 : 0;
}
inline uint32_t LessUnsigned(uint32_t a, uint32_t b) {
  return a < b ? 1 : 0;
}

}  // namespace sim::mips::alu
