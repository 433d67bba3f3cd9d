// Loads and stores through the page table to host memory, one template per
// access width. A misaligned address is the reference's address error; an
// unmapped one a fault naming the access and the address the reference
// names (for the word halves, the unaligned one).
#pragma once

#include "decode.h"
#include "memory_access.h"
#include "sim/interpreter/interpreter.h"

namespace sim::mips {

inline Interpreter::Outcome Interpreter::AccessFault(uint32_t pc, uint32_t address, uint32_t bytes,
                                                     Access access) {
  if ((address & (bytes - 1)) != 0) return Misaligned(pc, access);
  return BadAddress(pc, address, access);
}

// T is the type in memory: its signedness is the load's extension.
template <typename T>
inline Interpreter::Outcome Interpreter::LoadAs(uint32_t w, uint32_t pc) {
  const uint32_t address = s_.gpr[decode::Rs(w)] + decode::Signed16(w);
  const uint8_t* host = pages_.Host(address);
  if ((address & (sizeof(T) - 1)) != 0 || host == nullptr)
    return AccessFault(pc, address, sizeof(T), Access::Read);
  Set(decode::Rt(w), static_cast<uint32_t>(static_cast<int32_t>(memory_access::Read<T>(host))));
  return Outcome::Next;
}

template <typename T>
inline Interpreter::Outcome Interpreter::StoreAs(uint32_t w, uint32_t pc) {
  const uint32_t address = s_.gpr[decode::Rs(w)] + decode::Signed16(w);
  uint8_t* host = pages_.Host(address);
  if ((address & (sizeof(T) - 1)) != 0 || host == nullptr)
    return AccessFault(pc, address, sizeof(T), Access::Write);
  memory_access::Write<T>(host, static_cast<T>(s_.gpr[decode::Rt(w)]));
  return Outcome::Next;
}

// lwl and lwr: the aligned word merged into the register.
inline Interpreter::Outcome Interpreter::LoadWordHalf(uint32_t w, uint32_t pc, bool left) {
  const uint32_t address = s_.gpr[decode::Rs(w)] + decode::Signed16(w);
  const uint8_t* host = pages_.Host(address & ~3u);
  if (host == nullptr) return BadAddress(pc, address, Access::Read);
  const uint32_t word = memory_access::Read<uint32_t>(host);
  const uint32_t reg = s_.gpr[decode::Rt(w)];
  Set(decode::Rt(w), left ? memory_access::LoadLeft(reg, word, address & 3)
                          : memory_access::LoadRight(reg, word, address & 3));
  return Outcome::Next;
}

// swl and swr: the register's part merged into the aligned word.
inline Interpreter::Outcome Interpreter::StoreWordHalf(uint32_t w, uint32_t pc, bool left) {
  const uint32_t address = s_.gpr[decode::Rs(w)] + decode::Signed16(w);
  uint8_t* host = pages_.Host(address & ~3u);
  if (host == nullptr) return BadAddress(pc, address, Access::Write);
  const uint32_t word = memory_access::Read<uint32_t>(host);
  const uint32_t reg = s_.gpr[decode::Rt(w)];
  memory_access::Write<uint32_t>(host, left ? memory_access::StoreLeft(word, reg, address & 3)
                                            : memory_access::StoreRight(word, reg, address & 3));
  return Outcome::Next;
}

}  // namespace sim::mips
