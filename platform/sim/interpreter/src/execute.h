// The decoder's two switches and the operations on registers alone:
// arithmetic, logic, shifts, comparisons, hi/lo. Each case names its
// operation family's helper; the branches and the memory operations have
// files of their own. Headers all, so that one file (run_block.cpp) holds
// the whole hot path and the compiler inlines it.
#pragma once

#include "alu.h"
#include "decode.h"
#include "loads_stores.h"
#include "muldiv.h"
#include "sim/interpreter/interpreter.h"

namespace sim::mips {

using namespace decode;

// Next means the instruction is done and s_.pc was not touched; Jumped means Branch has already
// set s_.pc; Stopped means the run's end is recorded in result_.
inline Interpreter::Outcome Interpreter::Execute(uint32_t w, uint32_t pc) {
  // Read before any write, so an instruction whose rt is also its rs still works from the old
  // value.
  const uint32_t a = s_.gpr[Rs(w)];
  switch (Opcode(w)) {
    case kSpecial:
      return Special(w, pc);
    case kRegimm:
      return Regimm(w, pc);
    case kJ:
      return Branch(pc, true, JumpTarget(pc, w), false);
    case kJal:
      // Branch would refuse a jump in a slot too, but only after ra had been overwritten; testing
      // first leaves ra as it was.
      if (inSlot_) return Raise(pc, kExceptionReserved);
      // The link skips the delay slot, and is set before Branch runs that slot, so the slot's
      // instruction already sees the new ra.
      Set(kRa, pc + 8);
      return Branch(pc, true, JumpTarget(pc, w), false);
    case kBeq:
    case kBeql:
      // The condition is settled here, before Branch runs the slot, so a slot that writes rs or rt
      // cannot change the decision.
      return Branch(pc, a == s_.gpr[Rt(w)], BranchTarget(pc, w), Opcode(w) == kBeql);
    case kBne:
    case kBnel:
      return Branch(pc, a != s_.gpr[Rt(w)], BranchTarget(pc, w), Opcode(w) == kBnel);
    case kBlez:
    case kBlezl:
      return Branch(pc, static_cast<int32_t>(a) <= 0, BranchTarget(pc, w), Opcode(w) == kBlezl);
    case kBgtz:
    case kBgtzl:
      return Branch(pc, static_cast<int32_t>(a) > 0, BranchTarget(pc, w), Opcode(w) == kBgtzl);
    case kAddi: {
      const uint32_t sum = a + Signed16(w);
      // 0x7fffffff plus 1 gives 0x80000000: both operands differ from the sum in the top bit, so
      // it raises and rt keeps its old value.
      if (alu::AddOverflows(a, Signed16(w), sum)) return Raise(pc, kExceptionOverflow);
      Set(Rt(w), sum);
      return Outcome::Next;
    }
    case kAddiu:
      Set(Rt(w), a + Signed16(w));
      return Outcome::Next;
    case kSlti:
      Set(Rt(w), alu::LessSigned(a, Signed16(w)));
      return Outcome::Next;
    case kSltiu:
      // The immediate is sign-extended first and then compared unsigned: 0xffff stands for
      // 0xffffffff, which every other value is below.
      Set(Rt(w), alu::LessUnsigned(a, Signed16(w)));
      return Outcome::Next;
    case kAndi:
      Set(Rt(w), a & Unsigned16(w));
      return Outcome::Next;
    case kOri:
      // Zero-extended, unlike addiu's immediate, so the upper half that a lui put there survives.
      Set(Rt(w), a | Unsigned16(w));
      return Outcome::Next;
    case kXori:
      Set(Rt(w), a ^ Unsigned16(w));
      return Outcome::Next;
    case kLui:
      Set(Rt(w), Unsigned16(w) << 16);
      return Outcome::Next;
    case kLb:
      return LoadAs<int8_t>(w, pc);
    case kLbu:
      return LoadAs<uint8_t>(w, pc);
    case kLh:
      return LoadAs<int16_t>(w, pc);
    case kLhu:
      return LoadAs<uint16_t>(w, pc);
    case kLw:
      return LoadAs<uint32_t>(w, pc);
    case kLwl:
    case kLwr:
      return LoadWordHalf(w, pc, Opcode(w) == kLwl);
    case kSb:
      return StoreAs<uint8_t>(w, pc);
    case kSh:
      return StoreAs<uint16_t>(w, pc);
    case kSw:
      return StoreAs<uint32_t>(w, pc);
    case kSwl:
    case kSwr:
      return StoreWordHalf(w, pc, Opcode(w) == kSwl);
    default:
      // FlowOf ends a block at these same opcodes. An opcode added to this switch must join
      // kOpcodeKnown in blocks.cpp too, or block counts go wrong.
      return Raise(pc, kExceptionReserved);
  }
}

// Both sources are copied out before the switch, so rd may name either of them. A result aimed at
// register 0 is dropped by Set.
inline Interpreter::Outcome Interpreter::Special(uint32_t w, uint32_t pc) {
  const uint32_t a = s_.gpr[Rs(w)];
  const uint32_t b = s_.gpr[Rt(w)];
  const uint32_t d = Rd(w);
  switch (Funct(w)) {
    case kSll:
      // The all-zero word lands here as a shift of register 0 into itself, which makes it the
      // no-op.
      Set(d, b << Shift(w));
      return Outcome::Next;
    case kSrl:
      Set(d, b >> Shift(w));
      return Outcome::Next;
    case kSra:
      Set(d, alu::ShiftRightArithmetic(b, Shift(w)));
      return Outcome::Next;
    case kSllv:
      // Only the low five bits count, so 33 shifts by 1; C++ leaves a shift of 32 or more
      // undefined.
      Set(d, b << (a & 31));
      return Outcome::Next;
    case kSrlv:
      Set(d, b >> (a & 31));
      return Outcome::Next;
    case kSrav:
      Set(d, alu::ShiftRightArithmetic(b, a));
      return Outcome::Next;
    case kJr:
      return Branch(pc, true, a, false);
    case kJalr:
      if (inSlot_) return Raise(pc, kExceptionReserved);
      // The target was already copied to a, so the jump is right even when rd is rs.
      Set(d, pc + 8);
      return Branch(pc, true, a, false);
    case kSyscall:
      // Trap counts the block only up to this instruction and leaves s_.pc on the next word,
      // whereas a break is a fault that counts the whole block and leaves s_.pc on itself.
      return Trap(pc);
    case kBreak:
      return Raise(pc, kExceptionBreak);
    case kSync:
      return Outcome::Next;
    case kMfhi:
      Set(d, s_.hi);
      return Outcome::Next;
    case kMthi:
      s_.hi = a;
      return Outcome::Next;
    case kMflo:
      Set(d, s_.lo);
      return Outcome::Next;
    case kMtlo:
      s_.lo = a;
      return Outcome::Next;
    case kMult:
    case kMultu: {
      const muldiv::HiLo r = muldiv::Multiply(a, b, Funct(w) == kMult);
      s_.hi = r.hi;
      s_.lo = r.lo;
      return Outcome::Next;
    }
    case kDiv:
    case kDivu: {
      const muldiv::HiLo r =
          Funct(w) == kDiv ? muldiv::DivideSigned(a, b) : muldiv::DivideUnsigned(a, b);
      s_.hi = r.hi;
      s_.lo = r.lo;
      return Outcome::Next;
    }
    case kAdd:
      if (alu::AddOverflows(a, b, a + b)) return Raise(pc, kExceptionOverflow);
      Set(d, a + b);
      return Outcome::Next;
    case kAddu:
      Set(d, a + b);
      return Outcome::Next;
    case kSub:
      // 0x80000000 minus 1 gives 0x7fffffff: the operands differ in sign and the result's sign is
      // not a's, so it raises with rd unwritten.
      if (alu::SubtractOverflows(a, b, a - b)) return Raise(pc, kExceptionOverflow);
      Set(d, a - b);
      return Outcome::Next;
    case kSubu:
      Set(d, a - b);
      return Outcome::Next;
    case kAnd:
      Set(d, a & b);
      return Outcome::Next;
    case kOr:
      Set(d, a | b);
      return Outcome::Next;
    case kXor:
      Set(d, a ^ b);
      return Outcome::Next;
    case kNor:
      Set(d, ~(a | b));
      return Outcome::Next;
    case kSlt:
      Set(d, alu::LessSigned(a, b));
      return Outcome::Next;
    case kSltu:
      Set(d, alu::LessUnsigned(a, b));
      return Outcome::Next;
    default:
      // Must stay in step with kSpecialKnown in blocks.cpp, which ends a block at a function it
      // does not list.
      return Raise(pc, kExceptionReserved);
  }
}

}  // namespace sim::mips
