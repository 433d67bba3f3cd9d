// What the launch classification found, for the identification to act on:
// filled on the thread that starts modules, read and cleared on the
// watcher's. Plain words and a text; the one processor writes each whole.
#pragma once

#include <cstdint>

#include "base/path_sizes.h"

// The file the system launched, at most 127 characters; empty means none.
extern char LaunchPath[kLaunchPathSize];
// 1: the disc identifier is to be read from the disc.
extern int32_t DiscIdPending;
// 1: the title was started from its own PBP, named by its title hash.
extern int32_t EbootIdPending;
