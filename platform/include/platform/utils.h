// Kernel utilities: the SHA-1 digest.
#pragma once

#include <cstdint>

constexpr uint32_t kSha1DigestSize = 20;

extern "C" {

// Writes the 20-byte SHA-1 digest of length bytes at data.
int32_t sceKernelUtilsSha1Digest(const uint8_t* data, uint32_t length, uint8_t* digest);

}  // extern "C"
