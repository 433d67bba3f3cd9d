// The disc identifier over any bytes of "disc0:/UMD_DATA.BIN": the read
// gives at most 10 characters, each a letter, a digit, "-" or "_" (so a disc
// can never name a folder elsewhere), and never writes past the identifier's
// 12 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sim/machine.h"
#include "storage/game_identification.h"

namespace {

constexpr size_t kLongestId = 10;

// One disc for the whole run; the services are called from this thread
// while the machine stands still.
struct Disc {
  std::filesystem::path root;
  sim::Machine* machine = nullptr;

  Disc() {
    char pattern[] = "/tmp/vistrel-fuzz-umd-XXXXXX";
    root = mkdtemp(pattern);
    sim::Scenario scenario;
    scenario.disc0.root = root;
    machine = new sim::Machine(scenario);
  }
  ~Disc() {
    delete machine;
    std::filesystem::remove_all(root);
  }
};

bool SafeCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Disc disc;
  std::ofstream(disc.root / "UMD_DATA.BIN", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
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
