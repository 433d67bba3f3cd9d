// Frames from files and back: a PNG quantised into the pixel format, or raw
// little-endian pixel words as they stand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace vistrel_sim {

// bufferWidth x 272 words from a .raw file (exact size) or a PNG (top-left
// 480 x 272, padded with black). Throws OptionError naming --frame.
std::vector<uint32_t> LoadFrameFile(const std::filesystem::path& file, int32_t format,
                                    int32_t bufferWidth);

// Writes the words little-endian, each as wide as the format's pixel word.
// False when the file cannot be written.
bool WriteFrameWords(const std::filesystem::path& file, const std::vector<uint32_t>& words,
                     int32_t format);

}  // namespace vistrel_sim
