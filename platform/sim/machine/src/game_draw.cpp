// The noise generator: MurmurHash3's 32-bit finalizer over a Weyl sequence,
// one sequence per row seeded from k and the row. Every pixel stands alone,
// so a row is one straight loop the compiler can vectorise.
#include "sim/machine/game_draw.h"

#include "platform/display.h"
#include "platform/pixel_formats.h"
#include "sim/devices/devices.h"

namespace sim {
namespace {

constexpr uint32_t kWeylStep = 0x9E3779B9u;

constexpr uint32_t Mix(uint32_t z) {
  z ^= z >> 16;
  z *= 0x85EBCA6Bu;
  z ^= z >> 13;
  z *= 0xC2B2AE35u;
  z ^= z >> 16;
  return z;
}

uint32_t RowSeed(uint32_t k, int32_t row) {
  return Mix(Mix(k) + static_cast<uint32_t>(row));
}

bool IsWide(int32_t pixelFormat) {
  return PixelFormatBytes(pixelFormat) == 4;
}

// The frame's number in its first pixel.
uint32_t Marker(uint32_t k, int32_t pixelFormat) {
  return OpaqueWord(k, pixelFormat);
}

}  // namespace

uint32_t OpaqueWord(uint32_t bits, int32_t pixelFormat) {
  const uint32_t word = PixelWordMask(pixelFormat);
  if (!IsWide(pixelFormat)) return bits & word;
  const uint32_t alpha = PixelChannelMask(kPixelFormats[pixelFormat].alpha);
  return alpha | (bits & word & ~alpha);
}

// Built twice, for processors with and without AVX2, and picked when loaded:
// eight pixels a step where the host can. Outside the unnamed namespace, as
// the picking needs a symbol.
__attribute__((target_clones("avx2", "default"))) void DrawNoiseRow32(uint32_t* pixels,
                                                                      uint32_t seed) {
  for (int32_t column = 1; column < kDisplayWidth; ++column)
    pixels[column] = Mix(seed + static_cast<uint32_t>(column) * kWeylStep);
}

__attribute__((target_clones("avx2", "default"))) void DrawNoiseRow16(uint16_t* pixels,
                                                                      uint32_t seed) {
  for (int32_t column = 1; column < kDisplayWidth; ++column)
    pixels[column] = static_cast<uint16_t>(Mix(seed + static_cast<uint32_t>(column) * kWeylStep));
}

uint32_t NoiseWord(uint32_t k, int32_t row, int32_t column, int32_t pixelFormat) {
  if (column == 0) return Marker(k, pixelFormat);
  return Mix(RowSeed(k, row) + static_cast<uint32_t>(column) * kWeylStep) &
         PixelWordMask(pixelFormat);
}

void DrawNoise(Devices& devices, uint32_t k) {
  const int32_t format = devices.PixelFormat();
  const size_t width = static_cast<size_t>(devices.BufferWidth());
  uint8_t* frame = devices.OwnFrame();
  for (int32_t row = 0; row < kDisplayHeight; ++row) {
    const uint32_t seed = RowSeed(k, row);
    if (IsWide(format)) {
      auto* line = reinterpret_cast<uint32_t*>(frame) + static_cast<size_t>(row) * width;
      line[0] = Marker(k, format);
      DrawNoiseRow32(line, seed);
    } else {
      auto* line = reinterpret_cast<uint16_t*>(frame) + static_cast<size_t>(row) * width;
      line[0] = static_cast<uint16_t>(Marker(k, format));
      DrawNoiseRow16(line, seed);
    }
  }
}

}  // namespace sim
