// The settings reader and writer over any bytes: a file is read into a table
// of every value type, rewritten in place, and read back; the second read
// must give the same values as the first, and nothing may read or write
// outside its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/ctrl.h"
#include "settings/ini/ini.h"
#include "still_machine.h"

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
  static const fuzz_support::StillMachine stick(
      "settings", [](const std::filesystem::path& root, sim::Scenario& s) { s.ms0.root = root; });
  fuzz_support::WriteHostBytes(stick.Host("fuzz.ini"), data, size);
  Values first;
  if (IniRead(first.table, kPath) != 0) std::abort();
  if (IniWrite(first.table, kPath, "\r\n") != 0)
    return 0;  // the medium refused: nothing to compare
  Values second;
  if (IniRead(second.table, kPath) != 0) std::abort();
  if (!(first == second)) std::abort();
  return 0;
}
