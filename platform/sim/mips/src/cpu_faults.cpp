// The fault texts both engines report.
#include "sim/mips/cpu_faults.h"

#include <cstdio>

namespace sim::mips {

// Builds the fault texts from plain values and keeps no state, so the same fault gives the same
// string whichever engine met it.
std::string HexWord(uint64_t value) {
  char text[24];
  // Eight digits are the least, not the most: 0x1234 gives 0x00001234, and a full 64-bit value
  // takes 19 bytes with its prefix and terminator.
  std::snprintf(text, sizeof text, "0x%08llx", static_cast<unsigned long long>(value));
  return text;
}

std::string BadAddressFault(uint64_t address, Access access) {
  const char* name = access == Access::Read    ? "read"
                     : access == Access::Write ? "write"
                                               : "instruction fetch";
  return "bad address " + HexWord(address) + " (" + name + ")";
}

std::string BadInstructionFault(int exception) {
  return "bad instruction (exception " + std::to_string(exception) + ")";
}

std::string BreakFault() {
  return "break instruction";
}

std::string OverBudgetFault(uint64_t budget) {
  return "ran " + std::to_string(budget) + " instructions without a kernel call";
}

std::string NoReasonFault() {
  return "stopped for no reason the simulation knows";
}

}  // namespace sim::mips
