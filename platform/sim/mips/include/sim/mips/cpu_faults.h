// The words a processor fault is reported in, the same from either engine:
// tests and the report compare them.
#pragma once

#include <cstdint>
#include <string>

namespace sim::mips {

// The MIPS core's exception numbers, as Unicorn's interrupt hook gives them.
constexpr int kExceptionAddressLoad = 12;
constexpr int kExceptionAddressStore = 13;
constexpr int kExceptionSyscall = 17;
constexpr int kExceptionBreak = 18;
constexpr int kExceptionReserved = 20;
constexpr int kExceptionOverflow = 21;

enum class Access { Read, Write, Fetch };

std::string HexWord(uint64_t value);
std::string BadAddressFault(uint64_t address, Access access);
std::string BadInstructionFault(int exception);
std::string BreakFault();
std::string OverBudgetFault(uint64_t budget);
std::string NoReasonFault();

}  // namespace sim::mips
