// The handheld's loader in the simulation refuses a module file it cannot
// bind or relocate with one line, and a fault in the module's code ends the
// run with the thread, the address and the symbol: never a host crash.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim_command.h"
#include "temp_dir.h"

namespace desktop_test {
namespace {

constexpr uint32_t kRelocationSection = 0x700000A0;
constexpr uint32_t kImageOffset = 0x60;
constexpr uint32_t kSceIoOpenNid = 0x109F50BC;
constexpr uint32_t kUnknownNid = 0x12345678;
constexpr uint32_t kReservedInstruction = 0xFC000000;  // opcode 0x3F: none on a 32-bit core

std::filesystem::path BuiltModule() {
  return std::filesystem::path(VISTREL_SIM_PATH).parent_path().parent_path() / "handheld-module" /
         "Vistrel-png.prx";
}

uint32_t WordAt(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

void PutWord(std::string& bytes, size_t at, uint32_t value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The module file with one change, run with --cpu mips.
CommandResult RunChanged(void (*change)(std::string&)) {
  test_support::TempDir work;
  std::string bytes = test_support::ReadHostFile(BuiltModule());
  EXPECT_GT(bytes.size(), kImageOffset);
  change(bytes);
  const std::filesystem::path changed = work.path() / "changed.prx";
  std::ofstream(changed, std::ios::binary) << bytes;
  std::filesystem::copy_file(std::filesystem::path(BuiltModule()).replace_extension(".sym"),
                             work.path() / "changed.sym");
  return RunSim(work.path(), {"--cpu", "mips", "--module-file", changed.string()});
}

void ExpectOneLine(const CommandResult& result, const std::string& part) {
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
}

TEST(MipsLoader, RunsTheBuiltModule) {
  test_support::TempDir work;
  const CommandResult result = RunSim(work.path(), {"--cpu", "mips", "--verbose"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("ms0:/PSP/SCREENSHOT/XMB/"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(" us of virtual time (the handheld's instructions)"), std::string::npos)
      << result.out;
}

// The capture's time on the handheld is its instructions at 333 MHz, with the
// kernel's C library and kernel calls on top: the default frame's shot, from
// its trigger to its file's close, is nearly all computing.
TEST(MipsLoader, ChargesTheCapturesInstructionsAsVirtualTime) {
  test_support::TempDir work;
  const nlohmann::json report = RunSimJson(work.path(), {"--cpu", "mips"});
  ASSERT_EQ(report["shots"].size(), 1u);
  const double instructions = report["shots"][0]["instructions"].get<double>();
  const double shotUs = report["shots"][0]["encode_virtual_us"].get<double>();
  EXPECT_GT(instructions, 1e6);
  EXPECT_GT(shotUs * 333 / instructions, 0.95);
  EXPECT_LT(shotUs * 333 / instructions, 1.5);
  for (const auto& thread : report["mips_threads"]) {
    if (thread["name"] != "Vistrel-png") continue;
    EXPECT_GT(thread["stack_peak_bytes"].get<int>(), 0);
    EXPECT_LE(thread["stack_peak_bytes"].get<int>(), 4096);
  }
}

TEST(MipsLoader, RefusesAnImportItCannotBind) {
  const CommandResult result = RunChanged([](std::string& bytes) {
    for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      if (WordAt(bytes, at) == kSceIoOpenNid) PutWord(bytes, at, kUnknownNid);
    }
  });
  ExpectOneLine(result, "IoFileMgrForKernel has no function of NID 0x12345678");
}

TEST(MipsLoader, RefusesARelocationOutsideTheImage) {
  const CommandResult result = RunChanged([](std::string& bytes) {
    const uint32_t sections = WordAt(bytes, 32);
    const uint16_t count = static_cast<uint16_t>(WordAt(bytes, 48) & 0xFFFF);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t header = sections + i * 40u;
      if (WordAt(bytes, header + 4) != kRelocationSection) continue;
      PutWord(bytes, WordAt(bytes, header + 16), 0x00FFFFF0);
      return;
    }
  });
  ExpectOneLine(result, "a relocation points outside the image");
}

TEST(MipsLoader, AFaultNamesTheThreadAndTheSymbol) {
  const CommandResult result = RunChanged([](std::string& bytes) {
    PutWord(bytes, kImageOffset + WordAt(bytes, 24), kReservedInstruction);
  });
  ExpectOneLine(result, "fault in thread \"SceKernelPluginLoader\"");
  EXPECT_NE(result.err.find("(module_start+0x0): bad instruction"), std::string::npos)
      << result.err;
}

// The offset of a symbol in the module's image, from its symbol list.
uint32_t SymbolOffset(const std::string& name) {
  std::ifstream in(std::filesystem::path(BuiltModule()).replace_extension(".sym"));
  std::string line;
  while (std::getline(in, line)) {
    uint32_t offset = 0, size = 0;
    char found[64] = {};
    if (std::sscanf(line.c_str(), "%x %x %63s", &offset, &size, found) == 3 && name == found)
      return offset;
  }
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

// A call of the C library, served on the processor, given an address outside
// the handheld's memory ends the thread like a kernel call does.
TEST(MipsLoader, ACLibraryCallGivenABadAddressNamesItAndTheCaller) {
  const CommandResult result = RunChanged([](std::string& bytes) {
    const uint32_t entry = WordAt(bytes, 24);
    const uint32_t branch = entry + 8;  // bal memcpy, from module_start
    const uint32_t words[] = {
        0x3C040100,  // lui a0, 0x0100: no memory there
        0x3C050100,  // lui a1, 0x0100
        0x04110000 | (((SymbolOffset("memcpy") - (branch + 4)) / 4) & 0xFFFF),
        0x24060010,  // addiu a2, zero, 16 (in the delay slot)
    };
    for (size_t i = 0; i < 4; ++i) PutWord(bytes, kImageOffset + entry + 4 * i, words[i]);
  });
  ExpectOneLine(result, "fault in thread \"SceKernelPluginLoader\"");
  EXPECT_NE(result.err.find("(module_start+0x10): memcpy was given a bad address 0x01000000"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace desktop_test
