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
#include "sim/machine.h"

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

// One stick for the whole run; the services are called from this thread
// while the machine stands still.
struct Stick {
  std::filesystem::path root;
  sim::Machine* machine = nullptr;

  Stick() {
    char pattern[] = "/tmp/vistrel-fuzz-settings-XXXXXX";
    root = mkdtemp(pattern);
    sim::Scenario scenario;
    scenario.ms0.root = root;
    machine = new sim::Machine(scenario);
  }
  ~Stick() {
    delete machine;
    std::filesystem::remove_all(root);
  }
};

Stick& TheStick() {
  static Stick stick;
  return stick;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Stick& stick = TheStick();
  std::ofstream(stick.root / "fuzz.ini", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  Values first;
  if (IniRead(first.table, kPath) != 0) std::abort();
  if (IniWrite(first.table, kPath, "\r\n") != 0)
    return 0;  // the medium refused: nothing to compare
  Values second;
  if (IniRead(second.table, kPath) != 0) std::abort();
  if (!(first == second)) std::abort();
  return 0;
}
