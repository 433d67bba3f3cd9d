// The interpreter against the reference engine, instruction by instruction:
// each case is a short program run on both, which must end in the same
// stop, pc, fault text, instruction count, registers and memory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "sim/interpreter/interpreter.h"
#include "sim/mips/unicorn_cpu.h"

namespace sim::mips {
namespace {

// Small MIPS programs are assembled by hand from the encoders below and stored as Case records.
// Play maps code, data and return pages into an engine, sets known registers, runs the program and
// returns all that can be observed. ExpectSame does this on a new UnicornCpu and a new Interpreter
// and compares the two outcomes, so the cases state no expected values of their own, apart from
// the pc of a bad access. The last test also compares what the two engines tell a handler that
// watches stub addresses.
constexpr uint32_t kCode = 0x08800000;  // two pages of code
constexpr uint32_t kData = 0x08900000;  // one page of data
constexpr uint32_t kReturn = 0x08a00000;
constexpr uint32_t kCodeBytes = 2 * 4096;
constexpr uint32_t kDataBytes = 4096;
constexpr uint64_t kBudget = 1000;

// Register numbers used by the programs.
constexpr uint32_t kZero = 0, kAt = 1, kT1 = 9, kT2 = 10, kT3 = 11, kS0 = 16, kS1 = 17, kS2 = 18;

// Encodes a register instruction, whose opcode is 0. The arguments follow the fields, sources
// before destination, unlike assembly text: R(33, kT1, kT2, kS0) is addu s0, t1, t2, or
// 0x012A8021. Shifts by a constant take their operand in rt and leave rs at 0.
uint32_t R(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t shift = 0) {
  return (rs << 21) | (rt << 16) | (rd << 11) | (shift << 6) | funct;
}
// The base or source register comes before the one written or stored. The mask keeps 16 bits, so a
// negative offset may be passed directly: -8 becomes 0xfff8.
uint32_t I(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
  return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xffff);
}
// These branches share opcode 1, and the rt field chooses among them.
uint32_t Regimm(uint32_t kind, uint32_t rs, int32_t offset) {
  return I(1, rs, kind, static_cast<uint32_t>(offset));
}
// Stores bits 2 to 27 of the target, and the processor takes the top four from the address of the
// delay slot. Caller and target must therefore share a 256 MiB region. kCode + 16 gives
// 0x0E200004.
uint32_t Jal(uint32_t target) {
  return (3u << 26) | ((target >> 2) & 0x03ffffff);
}
constexpr uint32_t kNop = 0;
constexpr uint32_t kJrRa = 8 | (31 << 21);
constexpr uint32_t kSyscall = 12;
// The code goes in the upper half of the instruction's 20-bit code field, so it must stay below
// 1024. Break(7) is 0x0007000D.
uint32_t Break(uint32_t code) {
  return (code << 16) | 13;
}

struct Case {
  const char* name;
  std::vector<uint32_t> code;
  // Applied after Play's default values, so a case may replace any of them, a0, sp and ra
  // included.
  std::vector<std::pair<int, uint32_t>> registers = {};
  uint32_t start = kCode;  // where the run begins (the code is placed at kCode)
  uint64_t budget = kBudget;
  // A bad access: the reference's pc is the last its translated code stored,
  // ours the faulting instruction's, given here.
  uint32_t badAccessAt = 0;
};

struct Outcome {
  RunResult result;
  Context context;
  std::vector<uint8_t> data;
};

Outcome Play(Cpu& cpu, const Case& c) {
  // The code page is zeroed and zero is a nop, so running past a program's end meets nops. A
  // program may have at most 2048 words, the size of the code buffer.
  std::vector<uint8_t> code(kCodeBytes, 0), data(kDataBytes, 0), back(4096, 0);
  std::memcpy(code.data(), c.code.data(), c.code.size() * 4);
  // As 37 is odd, any 256 bytes in a row hold 256 different values, so a load from a wrong address
  // shows. The byte at a0 is 0x81: its top bit is set, and lb must give 0xffffff81 where lbu gives
  // 0x81.
  for (uint32_t i = 0; i < kDataBytes; ++i) data[i] = static_cast<uint8_t>(i * 37 + 0x81);
  cpu.Map({kCode, kCodeBytes, code.data()});
  cpu.Map({kData, kDataBytes, data.data()});
  cpu.Map({kReturn, 4096, back.data()});
  Context context;
  // Gives each register its own value, such as 0x05050505 in r5, so that reading or writing the
  // wrong one is seen.
  for (int i = 1; i < 32; ++i) context.gpr[i] = 0x01010101u * static_cast<uint32_t>(i);
  // The middle of the data page leaves room for offsets on both sides, as in the store at sp - 8.
  context.gpr[kSp] = kData + 0x800;
  context.gpr[kA0] = kData + 0x100;
  context.gpr[kRa] = kReturn;
  context.hi = 0x12345678;
  context.lo = 0x9abcdef0;
  for (const auto& [reg, value] : c.registers) context.gpr[reg] = value;
  context.pc = c.start;
  Outcome outcome;
  outcome.result = cpu.Run(context, kReturn, c.budget);
  outcome.context = context;
  // Copied after the run, so that it holds the program's stores.
  outcome.data = data;
  return outcome;
}

void ExpectSame(const Case& c) {
  // New engines for each case, so nothing mapped or cached by one program reaches the next.
  UnicornCpu reference;
  Interpreter interpreter;
  const Outcome want = Play(reference, c);
  const Outcome got = Play(interpreter, c);
  SCOPED_TRACE(c.name);
  EXPECT_EQ(static_cast<int>(got.result.stop), static_cast<int>(want.result.stop));
  // Zero stands for no override, which works because no program lies at address 0.
  EXPECT_EQ(got.result.pc, c.badAccessAt != 0 ? c.badAccessAt : want.result.pc);
  EXPECT_EQ(got.result.fault, want.result.fault);
  EXPECT_EQ(got.result.instructions, want.result.instructions);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(got.context.gpr[i], want.context.gpr[i]) << "r" << i;
  EXPECT_EQ(got.context.hi, want.context.hi);
  EXPECT_EQ(got.context.lo, want.context.lo);
  // After a fault the pc in the context is left out of the comparison. The one in the result was
  // checked above.
  if (want.result.stop != Stop::Fault) {
    EXPECT_EQ(got.context.pc, want.context.pc);
  }
  EXPECT_TRUE(got.data == want.data);
}

// Appends the return every program ends with.
std::vector<uint32_t> Program(std::vector<uint32_t> body) {
  // Returns through ra to kReturn, where the run stops. A program that overwrites ra with a
  // linking instruction must reload it first. One lui is enough, since the low half of kReturn is
  // zero.
  body.push_back(kJrRa);
  body.push_back(kNop);
  return body;
}

TEST(Engines, AgreeOnArithmetic) {
  // Negative when signed and large when unsigned, so slt and sltu against 7 disagree: 1 and 0.
  const uint32_t neg = 0x80000001u;
  // Several operands sit on edges. A register shift by 35 uses the low five bits and moves by 3.
  // Multiplying -7 by 0x00010003 leaves 0xffffffff in hi when signed, 0x00010002 when unsigned.
  // 0x80000000 divided by -1 has a quotient that does not fit in 32 bits, and comes last so that
  // hi and lo are compared as it leaves them.
  const std::vector<Case> cases = {
      {"register operations",
       Program({R(33, kT1, kT2, kS0), R(35, kT1, kT2, kS1), R(36, kT1, kT2, kS2),
                R(37, kT1, kT2, 12), R(38, kT1, kT2, 13), R(39, kT1, kT2, 14), R(42, kT1, kT2, 15),
                R(43, kT1, kT2, 24), R(42, kT2, kT1, 25)}),
       {{kT1, neg}, {kT2, 7}}},
      {"shifts",
       Program({R(0, 0, kT1, kS0, 31), R(2, 0, kT1, kS1, 1), R(3, 0, kT1, kS2, 4),
                R(4, kT2, kT1, 12), R(6, kT2, kT1, 13), R(7, kT2, kT1, 14), R(3, 0, kT1, 15, 0)}),
       {{kT1, neg}, {kT2, 35}}},
      {"immediates sign- and zero-extended",
       Program({I(9, kT1, kS0, 0xfffe), I(10, kT1, kS1, 0xffff), I(11, kT1, kS2, 0xffff),
                I(11, kT2, 12, 0x8000), I(12, kT1, 13, 0xf0f0), I(13, kT1, 14, 0x8001),
                I(14, kT1, 15, 0xffff), I(15, 0, 24, 0x8765), I(10, kT2, 25, 0x7fff)}),
       {{kT1, neg}, {kT2, 3}}},
      {"multiply and divide into hi and lo",
       Program({R(24, kT1, kT2, 0), R(16, 0, 0, kS0), R(18, 0, 0, kS1), R(25, kT1, kT2, 0),
                R(16, 0, 0, kS2), R(18, 0, 0, 12), R(26, kT1, kT2, 0), R(16, 0, 0, 13),
                R(18, 0, 0, 14), R(27, kT1, kT2, 0), R(16, 0, 0, 15), R(18, 0, 0, 24),
                R(17, kT3, 0, 0), R(19, kT1, 0, 0)}),
       {{kT1, 0xfffffff9u}, {kT2, 0x00010003u}, {kT3, 42}}},
      {"division by zero and of the smallest number by -1",
       Program({R(26, kT1, 0, 0), R(16, 0, 0, kS0), R(18, 0, 0, kS1), R(27, kT1, 0, 0),
                R(16, 0, 0, kS2), R(18, 0, 0, 12), R(26, kT2, kT3, 0)}),
       {{kT1, 0xfffffff9u}, {kT2, 0x80000000u}, {kT3, 0xffffffffu}}},
      {"the zero register stays zero", Program({I(9, 0, 0, 5), R(33, kT1, kT1, 0)})},
  };
  for (const Case& c : cases) ExpectSame(c);
}

TEST(Engines, AgreeOnLoadsAndStores) {
  std::vector<Case> cases = {
      {"loads sign- and zero-extend",
       Program({I(32, kA0, kS0, 0), I(36, kA0, kS1, 0), I(33, kA0, kS2, 0), I(37, kA0, 12, 0),
                I(35, kA0, 13, 4), I(32, kA0, 14, 3), I(33, kA0, 15, 6)})},
      {"stores of each width",
       Program({I(40, kA0, kT1, 1), I(41, kA0, kT1, 6), I(43, kA0, kT1, 12), I(43, kSp, kT2, -8)}),
       {{kT1, 0xa1b2c3d4u}, {kT2, 0x55667788u}}},
  };
  for (uint32_t byte = 0; byte < 4; ++byte) {
    // The first two loads each merge into a register with known bytes, which shows the bytes they
    // keep. The last two form the usual unaligned load: for byte 1, lwl at a0 + 12 and lwr at a0 +
    // 9 together fetch bytes 9 to 12.
    cases.push_back({"lwl and lwr at each byte of a word",
                     Program({I(34, kA0, kS0, 8 + byte), I(38, kA0, kS1, 8 + byte),
                              I(34, kA0, kS2, 11 + byte), I(38, kA0, kS2, 8 + byte)}),
                     {{kS0, 0x11223344u}, {kS1, 0x55667788u}}});
    // The single stores go to separate words, so neither hides which bytes the other wrote. The
    // pair then stores t2 whole at a0 + 48 + byte, aligned or not.
    cases.push_back({"swl and swr at each byte of a word",
                     Program({I(42, kA0, kT1, 16 + byte), I(46, kA0, kT1, 32 + byte),
                              I(42, kA0, kT2, 51 + byte), I(46, kA0, kT2, 48 + byte)}),
                     {{kT1, 0xa1b2c3d4u}, {kT2, 0x01020304u}}});
  }
  for (const Case& c : cases) ExpectSame(c);
}

TEST(Engines, AgreeOnBranchesAndDelaySlots) {
  // Offsets count in words from the delay slot. In the first case the branch is word 0 and its
  // slot word 1, so an offset of 2 lands on word 3: s0 and s2 are set and s1 is passed over. In
  // the loop, 0xfffe is -2 and leads from slot 3 back to word 1. Five passes each run the slot,
  // which adds 15 to s0.
  const std::vector<Case> cases = {
      {"a taken branch runs its slot",
       Program({I(4, kT1, kT1, 2), I(9, 0, kS0, 1), I(9, 0, kS1, 2), I(9, 0, kS2, 3)})},
      {"a branch not taken runs its slot and goes on",
       Program({I(5, kT1, kT1, 2), I(9, 0, kS0, 1), I(9, 0, kS1, 2), I(9, 0, kS2, 3)})},
      {"a likely branch not taken passes over its slot",
       Program({I(21, kT1, kT1, 2), I(9, 0, kS0, 1), I(9, 0, kS1, 2), I(20, kT1, kT2, 1),
                I(9, 0, kS2, 3), I(9, 0, 12, 4)}),
       {{kT2, 5}}},
      {"a likely branch taken runs its slot",
       Program({I(20, kT1, kT1, 2), I(9, 0, kS0, 1), I(9, 0, kS1, 2), I(22, 0, 0, 1),
                I(9, 0, kS2, 3), I(9, 0, 12, 4)})},
      {"blez, bgtz and their likely forms on a negative number",
       Program({I(6, kT1, 0, 1), I(9, 0, kS0, 1), I(7, kT1, 0, 1), I(9, 0, kS1, 2),
                I(23, kT1, 0, 1), I(9, 0, kS2, 3), I(22, kT2, 0, 1), I(9, 0, 12, 4)}),
       {{kT1, 0x80000000u}, {kT2, 1}}},
      {"the regimm branches, linking and likely",
       Program({Regimm(0, kT1, 1), I(9, 0, kS0, 1), Regimm(1, kT1, 1), I(9, 0, kS1, 2),
                Regimm(2, kT2, 1), I(9, 0, kS2, 3), Regimm(3, kT2, 1), I(9, 0, 12, 4),
                Regimm(17, kT2, 2), I(9, 0, 13, 5), I(9, 0, 14, 6), R(33, kRa, 0, 15),
                I(15, 0, kRa, kReturn >> 16)}),
       {{kT1, 0xfffffff0u}, {kT2, 7}}},
      {"jal links past its slot; jalr links into rd",
       Program({Jal(kCode + 16), R(33, kRa, 0, kS0), I(9, 0, kS1, 9), kNop, R(33, kRa, 0, kS2),
                I(9, 0, kT1, static_cast<uint16_t>(kCode + 40)), I(15, 0, kT2, kCode >> 16),
                R(37, kT1, kT2, kT1), R(9, kT1, 0, 12), kNop, R(33, 12, 0, 13),
                I(15, 0, kRa, kReturn >> 16)})},
      {"a loop of branches back",
       Program({I(9, 0, kT1, 5), I(9, kT1, kT1, 0xffff), I(5, kT1, 0, 0xfffe), I(9, kS0, kS0, 3)})},
      {"a branch at a page's end with its slot on the next page", {}, {}, kCode + 4096 - 8},
      {"sync runs as nothing", Program({15, I(9, 0, kS0, 1)})},
  };
  // Taken by value because the page-end case has no code yet and is filled in here.
  for (Case c : cases) {
    if (c.code.empty()) {
      // A page holds 1024 words. The run starts at word 1022, the branch is word 1023 and its slot
      // is word 1024, the first of the second page. From there an offset of 2 reaches the return
      // at word 1026, and word 1027 is that jump's slot.
      c.code.assign(1024 + 4, kNop);
      c.code[1022] = I(9, 0, kS0, 1);
      c.code[1023] = I(4, 0, 0, 2);  // b to the return
      c.code[1024] = I(9, 0, kS1, 2);
      c.code[1026] = kJrRa;
    }
    ExpectSame(c);
  }
}

TEST(Engines, AgreeOnFaultsAndTraps) {
  // The pc in some cases is that of the access itself. In a delay slot it is the slot's address,
  // kCode + 4, and not the branch's. The add overflows because 0x40000000 twice is 0x80000000. The
  // last two cases end by budget: 99 is odd in a loop of two instructions, and 300 falls in the
  // middle of 600 without a branch.
  const std::vector<Case> cases = {
      {"a read of an unmapped address",
       Program({I(9, 0, kS0, 1), I(35, 0, kS1, 0x40), kNop}),
       {},
       kCode,
       kBudget,
       kCode + 4},
      {"a write of an unmapped address",
       Program({I(43, kT1, kS1, 0), kNop, kNop}),
       {{kT1, 0x20000000u}},
       kCode,
       kBudget,
       kCode},
      {"a misaligned word read", Program({I(35, kA0, kS0, 2), kNop})},
      {"a misaligned halfword write", Program({I(41, kA0, kS0, 1), kNop})},
      {"a fault in a delay slot",
       Program({I(4, 0, 0, 3), I(35, 0, kS0, 0), kNop, kNop}),
       {},
       kCode,
       kBudget,
       kCode + 4},
      {"a word half read beyond the memory",
       Program({I(34, kT1, kS0, 1), kNop}),
       {{kT1, 0x20000000u}},
       kCode,
       kBudget,
       kCode},
      {"a jump to unmapped code", {R(8, kT1, 0, 0), kNop}, {{kT1, 0x30000000u}}},
      {"the divide-by-zero check's break",
       Program({I(5, kT2, 0, 2), R(26, kT1, kT2, 0), Break(7), R(18, 0, 0, kS0)}),
       {{kT1, 9}, {kT2, 0}}},
      {"a reserved instruction", Program({I(9, 0, kS0, 1), 0xfc000000u, kNop})},
      {"an add that overflows",
       Program({R(32, kT1, kT1, kS0), I(9, 0, kS1, 1), kNop}),
       {{kT1, 0x40000000u}}},
      {"a branch in a delay slot", Program({I(4, 0, 0, 3), I(4, 0, 0, 3), kNop, kNop})},
      {"a syscall", {I(9, 0, kS0, 1), kSyscall, I(9, 0, kS1, 2)}},
      {"a loop that never calls the kernel",
       {I(4, 0, 0, 0xffff), I(9, kS0, kS0, 1)},
       {},
       kCode,
       99},
      {"a long block over the budget",
       std::vector<uint32_t>(600, I(9, kS0, kS0, 1)),
       {},
       kCode,
       300},
  };
  for (const Case& c : cases) ExpectSame(c);
}

// Records what a watched stub sees, and stops at one where asked.
class Recorder : public StubHandler {
 public:
  // Keeps a reference, so the engine must outlive its recorder.
  Recorder(Cpu& cpu, uint32_t trapAt) : cpu_(cpu), trapAt_(trapAt) {}
  void OnStub(uint32_t address) override {
    seen.push_back(address);
    seen.push_back(static_cast<uint32_t>(cpu_.Instructions()));
    // A trapped stub leaves two entries, address and count. A served one leaves four, so the lists
    // also differ if the engines disagree on which stub trapped.
    if (address == trapAt_) return cpu_.TrapAt(address);
    Context call;
    cpu_.ReadCall(call);
    seen.push_back(call.gpr[kA0]);
    seen.push_back(static_cast<uint32_t>(cpu_.TakeInstructions()));
    // Returns the stub's own address, so the caller can tell which stub answered.
    call.gpr[kV0] = address;
    cpu_.SetResults(call);
  }
  std::vector<uint32_t> seen;

 private:
  Cpu& cpu_;
  uint32_t trapAt_;
};

TEST(Engines, AgreeOnWatchedStubs) {
  // Two stubs served in place (a return) and one that traps, called in turn.
  constexpr uint32_t kStubs = kCode + 0x100;
  std::vector<uint32_t> code = {Jal(kStubs),
                                I(9, 0, kA0, 7),
                                R(33, kV0, 0, kS0),
                                Jal(kStubs + 8),
                                I(9, 0, kA0, 8),
                                R(33, kV0, 0, kS1),
                                Jal(kStubs + 16),
                                kNop,
                                kNop};
  // Pads with nops up to word 64, so the stubs appended next begin exactly at kStubs. Each is two
  // words: the first two return and the third is a syscall.
  code.resize(0x100 / 4);
  code.insert(code.end(), {kJrRa, kNop, kJrRa, kNop, kSyscall, kNop});
  // The first round stops at the second stub. In the other, 0 matches no stub, so the handler
  // serves all it sees and the program goes on to the third stub's syscall.
  for (const uint32_t trapAt : {kStubs + 8, 0u}) {
    const Case c{"stubs", code, {{kRa, kReturn}}};
    UnicornCpu reference;
    Interpreter interpreter;
    Recorder wantSeen(reference, trapAt), gotSeen(interpreter, trapAt);
    // The second argument names the last byte of the three 8-byte stubs, not the one after it.
    reference.WatchStubs(kStubs, kStubs + 23, &wantSeen);
    interpreter.WatchStubs(kStubs, kStubs + 23, &gotSeen);
    const Outcome want = Play(reference, c);
    const Outcome got = Play(interpreter, c);
    EXPECT_EQ(static_cast<int>(got.result.stop), static_cast<int>(want.result.stop));
    EXPECT_EQ(got.result.pc, want.result.pc);
    EXPECT_EQ(got.result.instructions, want.result.instructions);
    // s0 and s1 receive v0 after the first two calls, so they show whether the handler's results
    // reached the program.
    EXPECT_EQ(got.context.gpr[kS0], want.context.gpr[kS0]);
    EXPECT_EQ(got.context.gpr[kS1], want.context.gpr[kS1]);
    // Compares order, instruction counts and arguments of the watched calls in one step.
    EXPECT_EQ(gotSeen.seen, wantSeen.seen);
  }
}

}  // namespace
}  // namespace sim::mips
