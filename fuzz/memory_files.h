// A medium in memory: the kernel's file services over byte buffers kept by
// path, for targets whose code only opens, reads, writes, seeks, renames and
// removes files. Linked instead of the simulated handheld, so that an input
// costs no host file and no machine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fuzz_support {

using MemoryFiles = std::map<std::string, std::vector<uint8_t>>;

// The files by device path, as the services leave them; a target sets them
// up before its calls and looks at them afterwards.
MemoryFiles& Files();
// Forgets every file and closes every handle.
void ClearFiles();
// Handles opened and not closed.
size_t OpenHandles();

}  // namespace fuzz_support
