// Multiplication and division into hi and lo. A division by zero, or of the
// smallest number by -1, divides by 1 instead, as the reference engine does:
// the module's code checks the divisor first (a break), so only a test sees it.
#pragma once

#include <cstdint>

namespace sim::mips::muldiv {

struct HiLo {
  uint32_t hi;
  uint32_t lo;
};

inline HiLo Multiply(uint32_t a, uint32_t b, bool isSigned) {
  const uint64_t product =
      isSigned ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b))
               : uint64_t{a} * b;
  return {static_cast<uint32_t>(product >> 32), static_cast<uint32_t>(product)};
}

inline HiLo DivideSigned(uint32_t a, uint32_t b) {
  const auto dividend = static_cast<int32_t>(a);
  auto divisor = static_cast<int32_t>(b);
  if (divisor == 0 || (dividend == INT32_MIN && divisor == -1)) divisor = 1;
  return {static_cast<uint32_t>(dividend % divisor), static_cast<uint32_t>(dividend / divisor)};
}

inline HiLo DivideUnsigned(uint32_t a, uint32_t b) {
  if (b == 0) b = 1;
  return {a % b, a / b};
}

}  // namespace sim::mips::muldiv
