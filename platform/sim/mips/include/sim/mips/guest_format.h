// printf-style formatting for MIPS callers: the format text and the variadic
// arguments come from the call's registers and stack (EABI).
#pragma once

#include <string>

#include "sim/mips/call.h"

namespace sim::mips {

// The text the format at argument formatArg gives with the arguments after it.
std::string FormatGuest(Call& call, int formatArg);

}  // namespace sim::mips
