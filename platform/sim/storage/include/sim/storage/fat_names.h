// The names of the handheld's FAT file system on a host folder: which names
// FAT can hold, and which stored name a written one stands for.
#pragma once

#include <filesystem>
#include <string>

namespace sim {

// False for a name holding \ : * ? " < > | or a control character.
bool IsFatName(const std::string& name);

// The name in folder that equals name ignoring letter case (A to Z): name
// itself when it exists as written, else the first such name in byte order,
// else name unchanged.
std::string StoredFatName(const std::filesystem::path& folder, const std::string& name);

}  // namespace sim
