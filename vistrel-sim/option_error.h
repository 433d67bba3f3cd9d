// A bad option value: the message names the option, and the command exits
// with status 2.
#pragma once

#include <stdexcept>
#include <string>

namespace vistrel_sim {

constexpr int kExitBadOption = 2;
// Ends every line about a mistake in the command line.
constexpr const char* kSeeHelp = "; see vistrel-sim --help";

class OptionError : public std::runtime_error {
 public:
  OptionError(const std::string& option, const std::string& message)
      : std::runtime_error(option + ": " + message) {}
};

}  // namespace vistrel_sim
