// The fields of an instruction word and the operation numbers the module's
// code uses (MIPS II integer).
#pragma once

#include <cstdint>

namespace sim::mips::decode {

constexpr uint32_t kWordBytes = 4;  // an instruction's

inline uint32_t Opcode(uint32_t w) {
  return w >> 26;
}
inline uint32_t Rs(uint32_t w) {
  return (w >> 21) & 31;
}
inline uint32_t Rt(uint32_t w) {
  return (w >> 16) & 31;
}
inline uint32_t Rd(uint32_t w) {
  return (w >> 11) & 31;
}
inline uint32_t Shift(uint32_t w) {
  return (w >> 6) & 31;
}
inline uint32_t Funct(uint32_t w) {
  return w & 63;
}
inline uint32_t Unsigned16(uint32_t w) {
  return w & 0xffff;
}
inline uint32_t Signed16(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xffff)));
}
// A branch's target: the delay slot's address plus the word offset.
inline uint32_t BranchTarget(uint32_t pc, uint32_t w) {
  return pc + 4 + (Signed16(w) << 2);
}
// A jump's target: within the delay slot's 256 MB.
inline uint32_t JumpTarget(uint32_t pc, uint32_t w) {
  return ((pc + 4) & 0xf0000000u) | ((w & 0x03ffffffu) << 2);
}

enum Opcode : uint32_t {
  kSpecial = 0,
  kRegimm = 1,
  kJ = 2,
  kJal = 3,
  kBeq = 4,
  kBne = 5,
  kBlez = 6,
  kBgtz = 7,
  kAddi = 8,
  kAddiu = 9,
  kSlti = 10,
  kSltiu = 11,
  kAndi = 12,
  kOri = 13,
  kXori = 14,
  kLui = 15,
  kBeql = 20,
  kBnel = 21,
  kBlezl = 22,
  kBgtzl = 23,
  kLb = 32,
  kLh = 33,
  kLwl = 34,
  kLw = 35,
  kLbu = 36,
  kLhu = 37,
  kLwr = 38,
  kSb = 40,
  kSh = 41,
  kSwl = 42,
  kSw = 43,
  kSwr = 46,
};

enum Funct : uint32_t {
  kSll = 0,
  kSrl = 2,
  kSra = 3,
  kSllv = 4,
  kSrlv = 6,
  kSrav = 7,
  kJr = 8,
  kJalr = 9,
  kSyscall = 12,
  kBreak = 13,
  kSync = 15,
  kMfhi = 16,
  kMthi = 17,
  kMflo = 18,
  kMtlo = 19,
  kMult = 24,
  kMultu = 25,
  kDiv = 26,
  kDivu = 27,
  kAdd = 32,
  kAddu = 33,
  kSub = 34,
  kSubu = 35,
  kAnd = 36,
  kOr = 37,
  kXor = 38,
  kNor = 39,
  kSlt = 42,
  kSltu = 43,
};

// REGIMM's rt field: bit 1 marks the likely forms, bit 4 the linking ones.
enum Regimm : uint32_t {
  kBltz = 0,
  kBgez = 1,
  kBltzl = 2,
  kBgezl = 3,
  kBltzal = 16,
  kBgezal = 17,
  kBltzall = 18,
  kBgezall = 19,
};

}  // namespace sim::mips::decode
