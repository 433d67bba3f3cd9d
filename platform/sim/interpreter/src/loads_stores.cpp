// Loads and stores through the page table to host memory. An unmapped
// address is a fault naming the access and the address the reference names
// (for the word halves, the unaligned one); a misaligned one is the
// reference's address error.
#include "decode.h"
#include "memory_access.h"
#include "sim/interpreter/interpreter.h"

namespace sim::mips {

using namespace decode;
using memory_access::Read;
using memory_access::Write;

namespace {

// Each size is a power of two, so Reach can use size minus one as an alignment mask.
uint32_t AccessBytes(uint32_t opcode) {
  switch (opcode) {
    case kLb:
    case kLbu:
    case kSb:
      return 1;
    case kLh:
    case kLhu:
    case kSh:
      return 2;
    default:
      return 4;
  }
}

bool WordHalf(uint32_t opcode) {
  return opcode == kLwl || opcode == kLwr || opcode == kSwl || opcode == kSwr;
}

}  // namespace

// On failure returns null with outcome set to the stop; on success leaves outcome alone, so the
// caller must start it at Next.
uint8_t* Interpreter::Reach(uint32_t w, uint32_t pc, Access access, Outcome& outcome) {
  const uint32_t address = s_.gpr[Rs(w)] + Signed16(w);
  const uint32_t opcode = Opcode(w);
  const bool half = WordHalf(opcode);
  // Tested before the page lookup, so an address both misaligned and unmapped reports the address
  // error. A halfword at 0x1001 fails, as 0x1001 & 1 is 1.
  if (!half && (address & (AccessBytes(opcode) - 1)) != 0) {
    outcome = Misaligned(pc, access);
    return nullptr;
  }
  // A word half works on the aligned word around its address: 0x1006 looks up 0x1004. An aligned
  // access never crosses a page, so one lookup covers it.
  uint8_t* host = pages_.Host(half ? address & ~3u : address);
  if (host == nullptr) outcome = BadAddress(pc, address, access);
  return host;
}

Interpreter::Outcome Interpreter::Load(uint32_t w, uint32_t pc) {
  Outcome outcome = Outcome::Next;
  const uint8_t* host = Reach(w, pc, Access::Read, outcome);
  if (host == nullptr) return outcome;
  const uint32_t t = Rt(w);
  // Worked out before Set, since rt may be the base register. Only the word halves use it.
  const uint32_t byte = (s_.gpr[Rs(w)] + Signed16(w)) & 3;
  switch (Opcode(w)) {
    case kLb:
      Set(t, static_cast<uint32_t>(static_cast<int32_t>(Read<int8_t>(host))));
      break;
    case kLbu:
      Set(t, Read<uint8_t>(host));
      break;
    case kLh:
      Set(t, static_cast<uint32_t>(static_cast<int32_t>(Read<int16_t>(host))));
      break;
    case kLhu:
      Set(t, Read<uint16_t>(host));
      break;
    case kLwl:
      // The old register value goes in as well, because the merge keeps the bytes this half does
      // not load.
      Set(t, memory_access::LoadLeft(s_.gpr[t], Read<uint32_t>(host), byte));
      break;
    case kLwr:
      Set(t, memory_access::LoadRight(s_.gpr[t], Read<uint32_t>(host), byte));
      break;
    default:
      Set(t, Read<uint32_t>(host));
      break;
  }
  return Outcome::Next;
}

Interpreter::Outcome Interpreter::Store(uint32_t w, uint32_t pc) {
  Outcome outcome = Outcome::Next;
  uint8_t* host = Reach(w, pc, Access::Write, outcome);
  if (host == nullptr) return outcome;
  const uint32_t value = s_.gpr[Rt(w)];
  const uint32_t byte = (s_.gpr[Rs(w)] + Signed16(w)) & 3;
  switch (Opcode(w)) {
    case kSb:
      Write<uint8_t>(host, static_cast<uint8_t>(value));
      break;
    case kSh:
      Write<uint16_t>(host, static_cast<uint16_t>(value));
      break;
    case kSwl:
      // Read, merge and write back the whole aligned word, so that memory outside the stored part
      // keeps its bytes.
      Write<uint32_t>(host, memory_access::StoreLeft(Read<uint32_t>(host), value, byte));
      break;
    case kSwr:
      Write<uint32_t>(host, memory_access::StoreRight(Read<uint32_t>(host), value, byte));
      break;
    default:
      Write<uint32_t>(host, value);
      break;
  }
  return Outcome::Next;
}

}  // namespace sim::mips
