// The disc identifier over any bytes of "disc0:/UMD_DATA.BIN": the read
// gives at most 10 characters, each a letter, a digit, "-" or "_" (so a disc
// can never name a folder elsewhere), and never writes past the identifier's
// 12 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "still_machine.h"
#include "storage/game_identification.h"

namespace {

constexpr size_t kLongestId = 10;

bool SafeCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::StillMachine disc(
      "umd", [](const std::filesystem::path& root, sim::Scenario& s) { s.disc0.root = root; });
  fuzz_support::WriteHostBytes(disc.Host("UMD_DATA.BIN"), data, size);
  char id[kGameIdSize + 4];
  std::memset(id, 0x55, sizeof id);
  if (ReadUmdGameId(id) != 1) std::abort();
  for (size_t i = kGameIdSize; i < sizeof id; ++i)
    if (id[i] != 0x55) std::abort();  // written past the identifier
  const size_t length = strnlen(id, kGameIdSize);
  if (length > kLongestId) std::abort();
  for (size_t i = 0; i < length; ++i)
    if (!SafeCharacter(id[i])) std::abort();
  return 0;
}
