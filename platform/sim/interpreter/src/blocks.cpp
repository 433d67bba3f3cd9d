// The reference engine's blocks. Its translator takes a branch whose
// condition the register numbers alone decide as a jump (always taken) or as
// nothing (never taken: a likely one passes over its slot), and so do we.
#include "blocks.h"

#include <cstring>

#include "decode.h"

namespace sim::mips {
namespace {

using namespace decode;

Flow RegimmFlow(uint32_t w) {
  switch (Rt(w)) {
    case kBltz:
    case kBltzal:
      return Rs(w) == 0 && Rt(w) == kBltz ? Flow::Straight : Flow::Branch;
    case kBltzl:
    case kBltzall:
      return Rs(w) == 0 ? Flow::Skip : Flow::Branch;
    case kBgez:
    case kBgezl:
    case kBgezal:
    case kBgezall:
      return Flow::Branch;
    default:
      return Flow::End;
  }
}

// The functions of SPECIAL we run, as a set of bits.
constexpr uint64_t kSpecialKnown =
    (1ull << kSll) | (1ull << kSrl) | (1ull << kSra) | (1ull << kSllv) | (1ull << kSrlv) |
    (1ull << kSrav) | (1ull << kSync) | (1ull << kMfhi) | (1ull << kMthi) | (1ull << kMflo) |
    (1ull << kMtlo) | (1ull << kMult) | (1ull << kMultu) | (1ull << kDiv) | (1ull << kDivu) |
    (1ull << kAdd) | (1ull << kAddu) | (1ull << kSub) | (1ull << kSubu) | (1ull << kAnd) |
    (1ull << kOr) | (1ull << kXor) | (1ull << kNor) | (1ull << kSlt) | (1ull << kSltu);
// The other opcodes we run: immediates, loads and stores.
constexpr uint64_t kOpcodeKnown =
    (1ull << kAddi) | (1ull << kAddiu) | (1ull << kSlti) | (1ull << kSltiu) | (1ull << kAndi) |
    (1ull << kOri) | (1ull << kXori) | (1ull << kLui) | (1ull << kLb) | (1ull << kLh) |
    (1ull << kLwl) | (1ull << kLw) | (1ull << kLbu) | (1ull << kLhu) | (1ull << kLwr) |
    (1ull << kSb) | (1ull << kSh) | (1ull << kSwl) | (1ull << kSw) | (1ull << kSwr);

// A reserved instruction ends its block, as the exception it raises does.
Flow SpecialFlow(uint32_t w) {
  switch (Funct(w)) {
    case kJr:
    case kJalr:
      return Flow::Branch;
    case kSyscall:
    case kBreak:
      return Flow::End;
    default:
      return (kSpecialKnown >> Funct(w)) & 1 ? Flow::Straight : Flow::End;
  }
}

}  // namespace

Flow FlowOf(uint32_t w) {
  const bool same = Rs(w) == Rt(w);
  switch (Opcode(w)) {
    case kSpecial:
      return SpecialFlow(w);
    case kRegimm:
      return RegimmFlow(w);
    case kJ:
    case kJal:
    case kBeq:
    case kBlez:
    case kBeql:
    case kBlezl:
      return Flow::Branch;
    case kBne:
      return same ? Flow::Straight : Flow::Branch;
    case kBgtz:
      return Rs(w) == 0 ? Flow::Straight : Flow::Branch;
    case kBnel:
      return same ? Flow::Skip : Flow::Branch;
    case kBgtzl:
      return Rs(w) == 0 ? Flow::Skip : Flow::Branch;
    default:
      return (kOpcodeKnown >> Opcode(w)) & 1 ? Flow::Straight : Flow::End;
  }
}

uint32_t BlockInstructions(const PageTable& pages, uint32_t start) {
  const uint32_t pageStart = start & ~PageTable::kPageMask;
  uint32_t count = 0;
  for (uint32_t pc = start; count < kMaxBlockInstructions;) {
    const uint8_t* host = pages.Host(pc);
    if (host == nullptr) return count;
    uint32_t word;
    std::memcpy(&word, host, sizeof word);
    const Flow flow = FlowOf(word);
    const uint32_t step = flow == Flow::Skip ? 2 : 1;
    count += step;
    pc += 4 * step;
    const bool full = pc - pageStart >= PageTable::kPageBytes || count >= kMaxBlockInstructions;
    // A branch that fills the block leaves its slot to the next.
    if (flow == Flow::Branch) return full ? count : count + 1;
    if (flow == Flow::End || full) return count;
  }
  return count;
}

}  // namespace sim::mips
