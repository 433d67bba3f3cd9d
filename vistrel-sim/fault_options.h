// The failures the simulated handheld can make on purpose, from the command
// line: one table, --fail NAME@VALUE, each row one kind of fault.
#pragma once

#include <string>

#include "sim/scenario/faults.h"

namespace vistrel_sim {

struct FaultOption {
  const char* name;   // before the @
  const char* value;  // its form after the @, as --help shows it
  const char* does;   // what fails, in the help's words
  // Sets the fault from the value; throws OptionError naming --fail.
  void (*set)(const std::string& value, sim::Faults& faults);
};

// NAME@VALUE into faults; throws OptionError for a name or value it does not take.
void ApplyFaultOption(const std::string& text, sim::Faults& faults);

// One line per fault, for --help.
std::string FaultOptionList();

}  // namespace vistrel_sim
