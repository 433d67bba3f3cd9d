// Button names as the settings file writes them, joined by "+".
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vistrel_sim {

// The mask of names such as "SELECT+START" (any letter case); empty when a
// name is not known or the text holds no name.
std::optional<uint32_t> ParseButtons(const std::string& text);

// Every known name, for the help text.
std::string ButtonNameList();

}  // namespace vistrel_sim
