// The test frames. The noise mixer is MurmurHash3's finalizer, as the
// command's help states it.
#include "test_frames.h"

#include <cstddef>

namespace test_frames {
namespace {

// Every step can be undone, so different inputs give different outputs; 0 stays 0.
uint32_t Mix(uint32_t z) {
  z ^= z >> 16;
  z *= 0x85EBCA6Bu;
  z ^= z >> 13;
  z *= 0xC2B2AE35u;
  z ^= z >> 16;
  return z;
}

}  // namespace

uint32_t DrawnNoiseWord(uint32_t k, uint32_t row, uint32_t column, int32_t pixelFormat) {
  const bool wide = pixelFormat == 3;
  // Column 0 carries the frame number instead of noise, which is what DrawnNoiseNumber reads back.
  // Frame 0x012345 gives the word 0xFF012345 and the RGB bytes 45 23 01; numbers repeat from 2^24
  // on.
  if (column == 0) return wide ? (0xFF000000u | (k & 0xFFFFFFu)) : (k & 0xFFFFu);
  const uint32_t word = Mix(Mix(Mix(k) + row) + column * 0x9E3779B9u);
  return wide ? word : (word & 0xFFFFu);
}

std::vector<uint32_t> DrawnNoiseWords(uint32_t k) {
  std::vector<uint32_t> words;
  words.reserve(static_cast<size_t>(kFrameWidth) * kFrameHeight);
  for (uint32_t r = 0; r < kFrameHeight; ++r) {
    for (uint32_t c = 0; c < kFrameWidth; ++c) words.push_back(DrawnNoiseWord(k, r, c, 3));
  }
  return words;
}

std::vector<uint8_t> DrawnNoiseRgb(uint32_t k) {
  std::vector<uint8_t> rgb;
  rgb.reserve(static_cast<size_t>(kFrameWidth) * kFrameHeight * 3);
  for (uint32_t word : DrawnNoiseWords(k)) {
    // Red is the lowest byte of the word, and the top byte is left out.
    for (int shift : {0, 8, 16}) rgb.push_back(static_cast<uint8_t>(word >> shift));
  }
  return rgb;
}

uint32_t DrawnNoiseNumber(const std::vector<uint8_t>& rgb) {
  // Too little data gives 0, the same answer as frame 0.
  if (rgb.size() < 3) return 0;
  return rgb[0] | uint32_t{rgb[1]} << 8 | uint32_t{rgb[2]} << 16;
}

std::vector<uint32_t> NoiseFrame(int32_t bufferWidth, int32_t pixelFormat, uint32_t seed) {
  std::vector<uint32_t> words(static_cast<size_t>(bufferWidth) * kFrameHeight);
  uint32_t state = seed;
  const uint32_t mask = pixelFormat == 3 ? 0xFFFFFFFFu : 0xFFFFu;
  for (uint32_t& word : words) {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat quickly, so higher bits are folded into them before
    // the mask keeps only the low 16.
    word = (state ^ (state >> 15)) & mask;
  }
  return words;
}

}  // namespace test_frames
