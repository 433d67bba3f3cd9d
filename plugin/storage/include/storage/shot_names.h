// A shot never takes the name of a file already there: when its name is
// taken, it gets the next free one, "-2", "-3" and so on put before the
// name's extension (from its last "."), or at its end when it has none.
#pragma once

#include <cstdint>

constexpr uint32_t kFirstFreeNameNumber = 2;
constexpr uint32_t kLastFreeNameNumber = 9999;

// Changes path (kShotFilePathSize bytes) to the first of its free names that
// no file or folder holds and whose temporary name fits the buffer: 1 then;
// 0 when none does, with path left as built and no shot to take.
int32_t ChooseFreeShotPath(char* path);

// Cuts a free-name suffix out of the name in place; 1 when it held one.
int32_t WithoutFreeNameSuffix(char* name);
