// What a shot's PNG file holds, read independently of the command: its
// chunk sequence, header fields and RGB pixels; and the frame words a run
// dumped, with the RGB bytes the capture owes for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop_test {

struct PngFile {
  bool valid = false;               // signature, chunks and pixels all read
  std::vector<std::string> chunks;  // chunk types in file order
  uint32_t width = 0;
  uint32_t height = 0;
  int bitDepth = 0;
  int colourType = -1;
  int interlace = -1;
  std::vector<uint8_t> rgb;  // width x height x 3
};

PngFile ReadPng(const std::filesystem::path& file);

// Pixel words as --dump-frame and .raw frames store them.
std::vector<uint32_t> ReadFrameWords(const std::filesystem::path& file, int format);
void WriteFrameWords(const std::filesystem::path& file, const std::vector<uint32_t>& words,
                     int format);

// The 480 x 272 RGB bytes for the frame's visible area.
std::vector<uint8_t> ExpectedRgb(const std::vector<uint32_t>& words, int format, int bufferWidth);

}  // namespace desktop_test
