// The sizes of the paths the rooms hand one another: the current title's
// screenshot folder and the file the system launched.
#pragma once

#include <cstdint>

// Root, "/" and folder name: at most 30 characters.
constexpr uint32_t kShotFolderPathSize = 32;
// At most 127 characters.
constexpr uint32_t kLaunchPathSize = 128;
