// Decoding and shrinking the stick's pictures. The chunks are walked here
// first: an ancillary chunk (text, profiles, anything libpng would allocate
// for as it claims) is passed over by its length, never read.
#include "gallery_picture.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace vistrel_sim {
namespace {

constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkStart = 8;     // length and type
constexpr size_t kChunkFraming = 12;  // and the CRC after the data
constexpr size_t kTypeBytes = 4;
constexpr uint8_t kAncillaryBit = 0x20;  // in a type's first letter
constexpr char kHeaderType[] = "IHDR";
constexpr char kEndType[] = "IEND";
constexpr char kTransparencyType[] = "tRNS";  // ancillary, yet it changes the pixels
constexpr int kChannels = 3;
constexpr const char* kMemoryWord = "memory";

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

bool Kept(const char* type) {
  return (static_cast<uint8_t>(type[0]) & kAncillaryBit) == 0 ||
         std::memcmp(type, kTransparencyType, kTypeBytes) == 0;
}

// The signature and the chunks libpng needs for the pixels into kept; ""
// or why the bytes are no whole PNG.
std::string CriticalChunks(const std::string& bytes, std::string& kept) {
  if (bytes.size() < kSignatureBytes || bytes.compare(0, kSignatureBytes, kPngSignature) != 0)
    return "damaged: not a PNG";
  kept.assign(bytes, 0, kSignatureBytes);
  for (size_t at = kSignatureBytes;;) {
    if (bytes.size() - at < kChunkStart) return "damaged: the file ends before its IEND chunk";
    const uint64_t length = BigEndian(bytes, at);
    const char* type = bytes.data() + at + 4;
    if (length + kChunkFraming > bytes.size() - at) {
      return "damaged: a chunk claims " + std::to_string(length) + " bytes; the file holds " +
             std::to_string(bytes.size() - at - kChunkStart) + " more";
    }
    if (at == kSignatureBytes && std::memcmp(type, kHeaderType, kTypeBytes) != 0)
      return "damaged: no IHDR chunk first";
    if (Kept(type)) kept.append(bytes, at, kChunkFraming + length);
    if (std::memcmp(type, kEndType, kTypeBytes) == 0) return "";
    at += kChunkFraming + length;
  }
}

// libpng's words for a picture it could not decode: a lack of memory is
// not the file's fault.
std::string Undecoded(const std::string& message) {
  if (message.find(kMemoryWord) != std::string::npos) return kOutOfMemory;
  return "damaged: " + message;
}

// width x height made to fit the box, its shape kept; a smaller one stays.
void FitInBox(uint32_t boxWidth, uint32_t boxHeight, uint32_t& width, uint32_t& height) {
  const uint64_t w = width, h = height;
  if (w <= boxWidth && h <= boxHeight) return;
  const bool wide = w * boxHeight >= h * boxWidth;
  width =
      wide ? boxWidth : static_cast<uint32_t>(std::max<uint64_t>(1, (w * boxHeight + h / 2) / h));
  height =
      wide ? static_cast<uint32_t>(std::max<uint64_t>(1, (h * boxWidth + w / 2) / w)) : boxHeight;
}

// Each pixel the mean of the box of source pixels it stands for.
std::vector<uint8_t> Shrunk(const DecodedPicture& picture, uint32_t width, uint32_t height) {
  const uint64_t w = picture.width, h = picture.height;
  std::vector<uint8_t> small(size_t{width} * height * kChannels);
  for (uint64_t y = 0; y < height; ++y) {
    const uint64_t y0 = y * h / height, y1 = std::max(y0 + 1, (y + 1) * h / height);
    for (uint64_t x = 0; x < width; ++x) {
      const uint64_t x0 = x * w / width, x1 = std::max(x0 + 1, (x + 1) * w / width);
      uint64_t sum[kChannels] = {};
      for (uint64_t sy = y0; sy < y1; ++sy)
        for (uint64_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < kChannels; ++c) sum[c] += picture.rgb[(sy * w + sx) * kChannels + c];
      const uint64_t count = (y1 - y0) * (x1 - x0);
      for (int c = 0; c < kChannels; ++c)
        small[(y * width + x) * kChannels + c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
    }
  }
  return small;
}

}  // namespace

std::string DecodePng(const std::string& bytes, DecodedPicture& picture) {
  picture.width = picture.height = 0;
  std::string kept;
  const std::string fault = CriticalChunks(bytes, kept);
  if (!fault.empty()) return fault;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, kept.data(), kept.size()))
    return Undecoded(image.message);
  if (uint64_t{image.width} * image.height > kMaxShownPixels) {
    png_image_free(&image);
    return "too large to show: " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels";
  }
  image.format = PNG_FORMAT_RGB;
  picture.rgb.assign(PNG_IMAGE_SIZE(image), 0);  // black under any alpha
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    return Undecoded(message);
  }
  picture.width = image.width;
  picture.height = image.height;
  return "";
}

bool PngDecodes(const std::string& bytes) {
  DecodedPicture picture;
  return DecodePng(bytes, picture).empty();
}

bool ThumbnailPng(const DecodedPicture& picture, uint32_t boxWidth, uint32_t boxHeight,
                  std::string& png) {
  if (picture.width == 0 || picture.height == 0) return false;
  uint32_t width = picture.width, height = picture.height;
  FitInBox(boxWidth, boxHeight, width, height);
  const std::vector<uint8_t> small = Shrunk(picture, width, height);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  png.resize(PNG_IMAGE_PNG_SIZE_MAX(image));
  png_alloc_size_t size = png.size();
  const bool written =
      png_image_write_to_memory(&image, png.data(), &size, 0, small.data(), 0, nullptr) != 0;
  png.resize(written ? size : 0);
  return written;
}

}  // namespace vistrel_sim
