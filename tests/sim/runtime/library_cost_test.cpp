// The kernel's C library costs MIPS code the handheld's time: a module whose
// start calls memcpy once per 4-byte word pays the cost table's call and byte
// charges on top of its instructions, as a row loop that copies each pixel
// word through memcpy would.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "handheld.h"
#include "sim/machine/machine.h"

namespace {

constexpr uint32_t kImageOffset = 0x60;  // where the module file holds its image
constexpr uint32_t kEntryField = 24;     // the ELF header's entry: module_start's offset
constexpr uint32_t kSectionTableField = 32;
constexpr uint32_t kSectionCountField = 48;
constexpr uint32_t kSectionHeaderBytes = 40;
constexpr uint32_t kRelocationSection = 0x700000A0;
constexpr uint32_t kRecordBytes = 8;
constexpr uint32_t kCalls = 20000;
constexpr uint32_t kWordBytes = 4;
constexpr uint64_t kRoundingCycles = 2 * sim::kCyclesPerUs;  // charges go in whole microseconds

std::filesystem::path HandheldModule() {
  return std::filesystem::path(VISTREL_HANDHELD_DIR) / "Vistrel-png.prx";
}

// An image offset from the module's symbol list.
uint32_t SymbolOffset(const std::string& name) {
  std::ifstream in(std::filesystem::path(HandheldModule()).replace_extension(".sym"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint32_t address = 0, size = 0;
    std::string symbol;
    if (fields >> std::hex >> address >> size >> symbol && symbol == name) return address;
  }
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

constexpr uint32_t kZero = 0, kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kS0 = 16, kS1 = 17, kSp = 29,
                   kRa = 31;

uint32_t Immediate(uint32_t opcode, uint32_t rs, uint32_t rt, uint32_t value) {
  return opcode << 26 | rs << 21 | rt << 16 | (value & 0xFFFF);
}
uint32_t Addu(uint32_t rd, uint32_t rs, uint32_t rt) {
  return rs << 21 | rt << 16 | rd << 11 | 0x21;
}
// A branch from the instruction at "at" to "to", counted from its delay slot.
uint32_t Offset(uint32_t at, uint32_t to) {
  return (to - (at + 4)) / 4;
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// The loader would relocate the old code's addresses inside the new code:
// those records become no relocation at all.
void ClearRelocations(std::string& bytes, uint32_t from, uint32_t length) {
  const uint32_t sections = WordAt(bytes, kSectionTableField);
  const uint32_t count = WordAt(bytes, kSectionCountField) & 0xFFFF;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t header = sections + i * kSectionHeaderBytes;
    if (WordAt(bytes, header + 4) != kRelocationSection) continue;
    const uint32_t records = WordAt(bytes, header + 16);
    const uint32_t size = WordAt(bytes, header + 20);
    for (uint32_t at = records; at + kRecordBytes <= records + size; at += kRecordBytes) {
      const uint32_t offset = WordAt(bytes, at);
      if (offset < from || offset >= from + length) continue;
      const uint32_t none = 0;
      std::memcpy(bytes.data() + at + 4, &none, sizeof none);
    }
  }
}

// module_start replaced by: kCalls times memcpy(sp - 16, sp - 32, 4), then return 0.
std::string LoopingModule() {
  std::ifstream in(HandheldModule(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  uint32_t start = 0;
  std::memcpy(&start, bytes.data() + kEntryField, sizeof start);
  const uint32_t memcpyStub = SymbolOffset("memcpy");
  const uint32_t loop = start + 12;
  const uint32_t code[] = {
      Immediate(0x0F, kZero, kS0, kCalls >> 16),                   // lui s0
      Immediate(0x0D, kS0, kS0, kCalls),                           // ori s0, s0
      Addu(kS1, kRa, kZero),                                       // s1 = ra
      Immediate(0x09, kSp, kA0, static_cast<uint32_t>(-16)),       // loop: a0 = sp - 16
      Immediate(0x09, kSp, kA1, static_cast<uint32_t>(-32)),       // a1 = sp - 32
      Immediate(0x01, kZero, 0x11, Offset(loop + 8, memcpyStub)),  // bal memcpy
      Immediate(0x09, kZero, kA2, kWordBytes),                     // a2 = 4 (delay slot)
      Immediate(0x09, kS0, kS0, static_cast<uint32_t>(-1)),        // s0 -= 1
      Immediate(0x05, kS0, kZero, Offset(loop + 20, loop)),        // bne s0, zero, loop
      0,                                                           // nop
      Addu(kRa, kS1, kZero),                                       // ra = s1
      kRa << 21 | 0x08,                                            // jr ra
      Addu(kV0, kZero, kZero),                                     // v0 = 0 (delay slot)
  };
  std::memcpy(bytes.data() + kImageOffset + start, code, sizeof code);
  ClearRelocations(bytes, start, sizeof code);
  return bytes;
}

// The processor cycles the loader thread, which runs module_start, was charged.
uint64_t LoaderCycles(const sim::CpuCosts& costs) {
  capture_test::Handheld handheld;
  handheld.PutFile(handheld.scenario.modulePath, LoopingModule());
  handheld.scenario.loadModuleFile = true;
  handheld.scenario.mipsCpu = true;
  handheld.scenario.moduleSymbols =
      std::filesystem::path(HandheldModule()).replace_extension(".sym");
  handheld.scenario.costs = costs;
  sim::Machine machine(handheld.scenario);
  machine.RunFor(100000);
  EXPECT_EQ(machine.ModuleStartResult(), 0);
  EXPECT_FALSE(machine.Fault().has_value()) << machine.Fault().value_or("");
  for (const sim::ThreadInfo& thread : machine.Threads()) {
    if (thread.name == "SceKernelPluginLoader") return thread.busyCycles;
  }
  ADD_FAILURE() << "no loader thread";
  return 0;
}

TEST(LibraryCostTest, EachCallOfTheKernelsLibraryCostsItsOverheadAndItsBytes) {
  if (!std::filesystem::exists(HandheldModule())) GTEST_SKIP() << "no handheld module built";
  sim::CpuCosts free = sim::CpuCosts{};
  free.libraryCall = 0;
  free.libraryByte = 0;
  const sim::CpuCosts costs;
  const uint64_t withLibrary = LoaderCycles(costs);
  const uint64_t without = LoaderCycles(free);
  const uint64_t want = kCalls * (costs.libraryCall + kWordBytes * costs.libraryByte);
  EXPECT_GT(withLibrary, without);
  EXPECT_NEAR(static_cast<double>(withLibrary - without), static_cast<double>(want),
              static_cast<double>(kRoundingCycles + costs.libraryCall + kWordBytes));
}

}  // namespace
