// Branches and jumps with their delay slots. A taken branch runs its slot and
// then goes to the target; a likely branch not taken passes over its slot
// (which still counts, as the reference counts it); a branch inside a slot is
// a reserved instruction, as on the reference.
#pragma once

#include "decode.h"
#include "memory_access.h"
#include "sim/interpreter/interpreter.h"

namespace sim::mips {

using namespace decode;

inline Interpreter::Outcome Interpreter::Branch(uint32_t pc, bool taken, uint32_t target,
                                                bool likely) {
  if (inSlot_) return Raise(pc, kExceptionReserved);
  if (likely && !taken) {
    s_.pc = pc + 8;
    return Outcome::Jumped;
  }
  const uint32_t slot = pc + 4;
  if (inStub_ && slot <= stubsHigh_) {
    stubHandler_->OnStub(slot);
    if (stopped_) return Outcome::Stopped;
  }
  const uint8_t* host = pages_.Host(slot);
  if (host == nullptr) return BadAddress(slot, slot, Access::Fetch);
  inSlot_ = true;
  const Outcome outcome = ExecuteSlot(memory_access::Read<uint32_t>(host), slot);
  inSlot_ = false;
  if (outcome == Outcome::Stopped) return outcome;
  s_.pc = taken ? target : pc + 8;
  return Outcome::Jumped;
}

inline Interpreter::Outcome Interpreter::Regimm(uint32_t w, uint32_t pc) {
  const uint32_t kind = Rt(w);
  const bool likely = kind == kBltzl || kind == kBgezl || kind == kBltzall || kind == kBgezall;
  const bool links = kind >= kBltzal;
  switch (kind) {
    case kBltz:
    case kBgez:
    case kBltzl:
    case kBgezl:
    case kBltzal:
    case kBgezal:
    case kBltzall:
    case kBgezall:
      break;
    default:
      return Raise(pc, kExceptionReserved);
  }
  const bool negative = static_cast<int32_t>(s_.gpr[Rs(w)]) < 0;
  const bool taken = (kind & 1) != 0 ? !negative : negative;
  if (links) {
    if (inSlot_) return Raise(pc, kExceptionReserved);
    Set(kRa, pc + 8);
  }
  return Branch(pc, taken, BranchTarget(pc, w), likely);
}

}  // namespace sim::mips
