// The built-in picture: every channel of every format at every level, set
// alpha/ignored bits, and a distinct fill past the visible columns.
#pragma once

#include <cstdint>
#include <vector>

namespace vistrel_sim {

// bufferWidth x 272 words in the format: bands of red, green, blue and grey
// ramps from 0 to 255 across the 480 visible columns.
std::vector<uint32_t> TestPicture(int32_t format, int32_t bufferWidth);

// Fills the columns from 480 to bufferWidth with a pattern no capture should
// ever write, so that a stray write shows.
void FillPastVisible(std::vector<uint32_t>& words, int32_t format, int32_t bufferWidth);

}  // namespace vistrel_sim
