// Temporary shot files that no encode will finish: a shot cut short by the
// console switched off or the stick pulled leaves its PNG under the
// temporary name. They go before the next shot into their folder.
#pragma once

#include <cstdint>

// 1 when name is one the template can give a shot's temporary file: the
// template with each placeholder as its digits, maybe the free-name suffix
// before the extension, then the temporary suffix; letter case ignored.
int32_t IsLeftoverShotName(const char* name, const char* nameTemplate);

// Removes every file in folder whose name IsLeftoverShotName gives under the
// ScreenshotName setting. Only between shots: no encode may be writing one.
void RemoveLeftoverShots(const char* folder);
