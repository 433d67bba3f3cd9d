// The settings reader and writer over any bytes: a file is read into a table
// of every value type, rewritten in place, and read back; the second read
// must give the same values as the first, the rewrite must leave the file
// alone under its name with no handle open, and nothing may read or write
// outside its buffers. The file lies in memory (memory_files.h), so an input
// costs the reader's and writer's own work only.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "memory_files.h"
#include "platform/ctrl.h"
#include "settings/ini/ini.h"

namespace {

constexpr const char* kPath = "ms0:/fuzz.ini";
constexpr uint32_t kTextSize = 64;
const char* const kChoices[] = {"low", "mid", "high", nullptr};

struct Values {
  uint32_t hex = 0;
  uint32_t dec = 0;
  uint32_t mask = 0;
  char text[kTextSize] = {};
  uint32_t choice = 0;
  uint8_t flag = 0;
  IniBindingTable<6> table;

  Values() {
    IniClear(table);
    IniAddHex(table, "Hex", &hex, 0xAB);
    IniAddDecimal(table, "Dec", &dec, 77);
    IniAddButtonMask(table, "Mask", &mask, kButtonCircle, nullptr);
    IniAddString(table, "Text", text, "dflt", kTextSize);
    IniAddEnumeration(table, "Choice", &choice, 1, kChoices);
    IniAddBoolean(table, "Flag", &flag, 1);
  }

  bool operator==(const Values& other) const {
    return hex == other.hex && dec == other.dec && mask == other.mask &&
           std::strncmp(text, other.text, kTextSize) == 0 && choice == other.choice &&
           flag == other.flag;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_support::ClearFiles();
  fuzz_support::Files()[kPath].assign(data, data + size);
  Values first;
  if (IniRead(first.table, kPath) != 0) std::abort();
  if (IniWrite(first.table, kPath, "\r\n") != 0) std::abort();
  if (fuzz_support::Files().size() != 1 || fuzz_support::Files().count(kPath) != 1) std::abort();
  Values second;
  if (IniRead(second.table, kPath) != 0) std::abort();
  if (!(first == second)) std::abort();
  if (fuzz_support::OpenHandles() != 0) std::abort();
  return 0;
}
