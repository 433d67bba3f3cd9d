// Button names for --press: the plugin's own table, so that the command and
// the settings file know the same names.
#include "buttons.h"

#include "settings/ini/button_names.h"

namespace vistrel_sim {

std::optional<uint32_t> ParseButtons(const std::string& text) {
  uint32_t mask = 0;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string name = text.substr(start, plus - start);
    const uint32_t one = ButtonMaskFromName(name.c_str(), nullptr);
    if (one == 0) return std::nullopt;
    mask |= one;
    if (plus == std::string::npos) return mask;
    start = plus + 1;
  }
}

std::string ButtonNameList() {
  std::string list;
  for (const ButtonName* row = ButtonNameTable; row->mask != 0; ++row)
    list += (list.empty() ? "" : " ") + std::string(row->name);
  return list;
}

}  // namespace vistrel_sim
