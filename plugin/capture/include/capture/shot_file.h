// A shot's file is written under a temporary name beside it and takes the
// shot's name only once it holds a whole PNG, whichever way it was taken.
#pragma once

#include <cstdint>

// path with ".tmp" added, in kCapturePathSize bytes; 0 when it does not fit
// (a cut name could be some other file).
int32_t ShotTemporaryPath(const char* path, char* temporary);

// After the temporary file is closed: a complete image takes the shot's name
// unless a file holds it; anything less, or a name taken meanwhile, and the
// temporary file is removed. No file already there is touched.
void PublishShotFile(int32_t complete, const char* temporary, const char* path);
