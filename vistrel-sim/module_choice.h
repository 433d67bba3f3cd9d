// Which module file runs and which one goes on the stick: the handheld's
// module file is the only one a stick ever gets; the host build of the module
// stays in the build folder and is loaded from there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sim/machine/machine.h"

namespace vistrel_sim {

constexpr const char* kModuleFileName = "Vistrel-png.prx";          // the handheld's
constexpr const char* kHostModuleFileName = "Vistrel-png-host.so";  // the host build's

// The handheld's module file of the build whose host module is hostModule.
std::filesystem::path HandheldModuleFile(const std::filesystem::path& hostModule);

// Whether the file is an ELF file for the handheld's processor (32-bit MIPS),
// as the handheld's module file is.
bool IsHandheldElf(const std::filesystem::path& file);

// Puts the module file that runs on the stick (--cpu mips) or, on the host
// processor, the handheld's module file stickModule when the build made one;
// a stick that holds the same bytes is not written. Gives notes for the
// user: none went on the stick, and how to build one. Throws
// sim::ModuleLoadError when the module cannot be installed.
std::vector<std::string> PutModuleOnStick(sim::Scenario& scenario,
                                          const std::filesystem::path& moduleFile,
                                          const std::filesystem::path& stickModule);

}  // namespace vistrel_sim
