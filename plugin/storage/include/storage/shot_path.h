// The full path of one shot: folder, "/", and the name template filled in
// with the local date and time.
#pragma once

#include <cstdint>

constexpr uint32_t kShotFilePathSize = 128;

// Writes folder + "/" + the ScreenshotName template into output
// (kShotFilePathSize bytes), placeholders replaced.
void BuildShotPath(const char* folder, char* output);

// Replaces, in place, every non-overlapping occurrence of find by replacement,
// left to right; gives the number replaced. The caller leaves room to grow.
int32_t ReplaceAll(char* text, const char* find, const char* replacement);
