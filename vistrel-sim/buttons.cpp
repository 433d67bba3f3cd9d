// The command's one table of button names.
#include "buttons.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "platform/ctrl.h"

namespace vistrel_sim {
namespace {

struct ButtonName {
  const char* name;
  uint32_t mask;
};

constexpr ButtonName kButtonNames[] = {
    {"SELECT", kButtonSelect},      {"START", kButtonStart},       {"UP", kButtonUp},
    {"RIGHT", kButtonRight},        {"DOWN", kButtonDown},         {"LEFT", kButtonLeft},
    {"LTRIGGER", kButtonLTrigger},  {"L_TRI", kButtonLTrigger},    {"RTRIGGER", kButtonRTrigger},
    {"R_TRI", kButtonRTrigger},     {"TRIANGLE", kButtonTriangle}, {"CIRCLE", kButtonCircle},
    {"CROSS", kButtonCross},        {"SQUARE", kButtonSquare},     {"HOME", kButtonHome},
    {"NOTE", kButtonNote},          {"SCREEN", kButtonScreen},     {"VOLUP", kButtonVolumeUp},
    {"VOLDOWN", kButtonVolumeDown},
};

std::optional<uint32_t> MaskOf(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  const auto* found = std::find_if(std::begin(kButtonNames), std::end(kButtonNames),
                                   [&](const ButtonName& b) { return name == b.name; });
  if (found == std::end(kButtonNames)) return std::nullopt;
  return found->mask;
}

}  // namespace

std::optional<uint32_t> ParseButtons(const std::string& text) {
  uint32_t mask = 0;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::optional<uint32_t> one = MaskOf(text.substr(start, plus - start));
    if (!one) return std::nullopt;
    mask |= *one;
    if (plus == std::string::npos) return mask;
    start = plus + 1;
  }
}

std::string ButtonNameList() {
  std::string list;
  for (const ButtonName& b : kButtonNames) list += (list.empty() ? "" : " ") + std::string(b.name);
  return list;
}

}  // namespace vistrel_sim
