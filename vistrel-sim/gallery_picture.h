// The pictures of a stick as the gallery shows them: a PNG is decoded only
// from its critical chunks and within a bound of pixels, and a shot is shown
// as a small copy made anew, so no file's own chunks reach the page unread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vistrel_sim {

// Larger pictures are not decoded: 16 MiB of RGB at most, whatever a file claims.
constexpr uint64_t kMaxShownPixels = uint64_t{1} << 22;

// Why a picture was not shown when memory ran out.
constexpr const char* kOutOfMemory = "cannot be shown (out of memory)";

struct DecodedPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, alpha laid on black
};

// "" when bytes are a PNG that decodes whole, else why not, in one line
// ("damaged: ...", "too large to show: ...").
std::string DecodePng(const std::string& bytes, DecodedPicture& picture);

// True when bytes are a PNG that decodes whole.
bool PngDecodes(const std::string& bytes);

// The picture made at most boxWidth x boxHeight, its shape kept, as PNG
// bytes into png; false when it cannot be encoded.
bool ThumbnailPng(const DecodedPicture& picture, uint32_t boxWidth, uint32_t boxHeight,
                  std::string& png);

}  // namespace vistrel_sim
