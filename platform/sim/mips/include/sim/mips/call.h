// One kernel call from the MIPS side, in the handheld's calling convention
// (EABI): arguments in a0-a3 and t0-t3, then on the stack with no home
// area; a 64-bit argument in an even-aligned register pair, low word first;
// results in v0, and v1 for a high word.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "sim/mips/cpu.h"
#include "sim/mips/guest_memory.h"

namespace sim::mips {

constexpr int kRegisterArguments = 8;

// A pointer argument that does not lie in the handheld's memory: the call
// ends the thread, as the kernel's access would.
class BadPointer : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Call {
 public:
  Call(Context& context, const GuestMemory& memory) : context_(context), memory_(memory) {}

  // The i-th 32-bit argument word.
  uint32_t Word(int i) const;
  // A 64-bit argument whose pair starts at or after word i (rounded up to even).
  uint64_t Pair(int i) const;
  // A pointer argument's host bytes (length of them); null for a null
  // argument. Throws BadPointer when they are not all in memory.
  void* Bytes(int i, uint32_t length) const;
  template <typename T>
  T* Record(int i, uint32_t count = 1) const {
    return static_cast<T*>(Bytes(i, static_cast<uint32_t>(sizeof(T)) * count));
  }
  // A text argument; null for a null argument; throws BadPointer.
  const char* Text(int i) const;
  // The handheld's address of a host pointer (0 for null); throws BadPointer.
  uint32_t Address(const void* host) const;
  const GuestMemory& Memory() const { return memory_; }
  // The call is one of the kernel's C library that moved, read or wrote
  // bytes: the caller pays for it as the cost table says.
  void LibraryBytes(uint64_t bytes) {
    library_ = true;
    libraryBytes_ = bytes;
  }
  bool Library() const { return library_; }
  uint64_t LibraryBytesMoved() const { return libraryBytes_; }

  void Return(uint32_t value) { context_.gpr[kV0] = value; }
  void Return64(uint64_t value) {
    context_.gpr[kV0] = static_cast<uint32_t>(value);
    context_.gpr[kV1] = static_cast<uint32_t>(value >> 32);
  }

 private:
  Context& context_;
  const GuestMemory& memory_;
  bool library_ = false;
  uint64_t libraryBytes_ = 0;
};

}  // namespace sim::mips
