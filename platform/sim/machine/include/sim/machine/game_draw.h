// What the game's threads draw into the frame: numbered frames of noise that
// anyone can regenerate (the generator is given in vistrel-sim --help).
#pragma once

#include <cstdint>

namespace sim {

class Devices;

// bits as a word of the pixel format: cut to its width, and in a 32-bit
// format with its alpha bits set (the picture is opaque).
uint32_t OpaqueWord(uint32_t bits, int32_t pixelFormat);

// The pixel word of frame k at (row, column) in the pixel format.
uint32_t NoiseWord(uint32_t k, int32_t row, int32_t column, int32_t pixelFormat);

// Draws frame k into the visible 480 x 272 pixels, leaving the rest of each line.
void DrawNoise(Devices& devices, uint32_t k);

// Columns 1 to 479 of one row from its seed.
void DrawNoiseRow32(uint32_t* pixels, uint32_t seed);
void DrawNoiseRow16(uint16_t* pixels, uint32_t seed);

}  // namespace sim
