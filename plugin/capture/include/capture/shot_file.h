// A shot's file is written under a temporary name beside it and takes the
// shot's name only once it holds a whole PNG, whichever way it was taken.
#pragma once

#include <cstdint>

// path with ".tmp" added, in kCapturePathSize bytes; 0 when it does not fit
// (a cut name could be some other file).
int32_t ShotTemporaryPath(const char* path, char* temporary);

// After the temporary file is closed: a complete image replaces any file of
// the shot's name; anything less is removed, leaving that file as it was.
void PublishShotFile(int32_t complete, const char* temporary, const char* path);
