// Buffered C streams on device paths. On the handheld the C library's fopen
// opens device paths itself; on the host this routes the stream's bytes
// through the file services, so devices and their limits apply.
#pragma once

#include <cstdio>

extern "C" {

// Opens a device path with an fopen mode ("wb", "rb"); null on failure.
std::FILE* OpenDeviceStream(const char* path, const char* mode);

}  // extern "C"
