// Paths of files that lie beside the module.
#pragma once

#include <cstdint>

// Writes into destination (capacity bytes) the path up to and including its
// last "/", then fileName. A path without "/" gives fileName alone. Returns 1
// when the whole result fit, 0 when it was cut or path is null (destination is
// then empty).
int32_t SiblingPath(char* destination, uint32_t capacity, const char* path, const char* fileName);
