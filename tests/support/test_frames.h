// Frames for the test programs, written from their descriptions and not from
// the simulation's code: the game's numbered noise as --help gives it, and
// seeded noise that uses every bit of a format's word. Plain host code, so
// that the desktop tests link it without the plugin.
#pragma once

#include <cstdint>
#include <vector>

namespace test_frames {

constexpr int32_t kFrameWidth = 480;
constexpr int32_t kFrameHeight = 272;

// The word of noise frame k of --game-draw noise at (row, column) in a pixel
// format: format 3 takes the word whole, formats 0 to 2 its low 16 bits.
uint32_t DrawnNoiseWord(uint32_t k, uint32_t row, uint32_t column, int32_t pixelFormat);
// Noise frame k in format 3: 480 x 272 words.
std::vector<uint32_t> DrawnNoiseWords(uint32_t k);
// Its RGB rows, three bytes a pixel.
std::vector<uint8_t> DrawnNoiseRgb(uint32_t k);
// The frame number a noise frame's first pixel carries (red, green, blue low first).
uint32_t DrawnNoiseNumber(const std::vector<uint8_t>& rgb);

// bufferWidth x 272 words of seeded noise, every bit of the format's word
// used (16 bits in formats 0 to 2, 32 in format 3).
std::vector<uint32_t> NoiseFrame(int32_t bufferWidth, int32_t pixelFormat, uint32_t seed);

}  // namespace test_frames
