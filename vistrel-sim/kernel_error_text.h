// A kernel error code as the report says it: the code, and in words the
// file errors a user can mend.
#pragma once

#include <cstdint>
#include <string>

namespace vistrel_sim {

// "0x80010016" in hex, eight digits.
std::string ErrorCode(int32_t code);
// "0x80010016: a name FAT cannot hold"; the code alone for one without words.
std::string ErrorText(int32_t code);

}  // namespace vistrel_sim
