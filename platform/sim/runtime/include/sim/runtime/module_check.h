// What the handheld's loader checks of a module file before it runs anything,
// done on a host copy: so that a file it would refuse is found before it is
// installed anywhere.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/mips/module_file.h"

namespace sim::mips {

// Throws ModuleFormatError when the module record is not one the plugin
// loader starts: a kernel module with a name.
void CheckModuleRecord(const ModuleFile& module);

// Parses, relocates and reads the tables of a module file in host memory,
// and looks up every import; throws ModuleFormatError for the first fault.
void CheckModuleFile(const std::vector<uint8_t>& bytes);

}  // namespace sim::mips
