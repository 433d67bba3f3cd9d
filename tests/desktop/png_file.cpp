// Reads shot files and frame dumps for the golden scenarios. The conversion
// table is written out here again on purpose: it is the reference.
#include "png_file.h"

#include <png.h>

#include "temp_dir.h"

namespace desktop_test {
namespace {

// Turns PNG files and raw frame dumps into plain values, and works out the RGB bytes a dump should
// give, so that tests can compare the two. ReadPng checks the signature, walks the chunks by hand
// and only then has libpng decode the pixels; a failed step leaves valid false, with whatever was
// read before it. The word reader and writer mirror each other on little-endian words, and
// ExpectedRgb picks a converter by format number, where 3 has four-byte words and the others two.
constexpr int kWidth = 480;
constexpr int kHeight = 272;
constexpr size_t kSignatureBytes = 8;
constexpr size_t kChunkOverhead = 12;  // length, type, CRC

uint32_t BigEndian(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

// Walks the chunks; false when one runs past the end of the file.
bool ReadChunks(const std::string& bytes, PngFile& png) {
  size_t at = kSignatureBytes;
  while (at + kChunkOverhead <= bytes.size()) {
    const uint32_t length = BigEndian(bytes, at);
    // The loop condition keeps this subtraction from going below zero, and no sum with a huge
    // length is formed. With 20 bytes left, length may be at most 8.
    if (length > bytes.size() - at - kChunkOverhead) return false;
    const std::string type = bytes.substr(at + 4, 4);
    png.chunks.push_back(type);
    // The data starts 8 bytes into the chunk, so 13 bytes of it reach at + 20, the last byte read
    // here.
    if (type == "IHDR" && length >= 13) {
      png.width = BigEndian(bytes, at + 8);
      png.height = BigEndian(bytes, at + 12);
      png.bitDepth = static_cast<uint8_t>(bytes[at + 16]);
      png.colourType = static_cast<uint8_t>(bytes[at + 17]);
      png.interlace = static_cast<uint8_t>(bytes[at + 20]);
    }
    at += kChunkOverhead + length;
  }
  return at == bytes.size();
}

bool ReadPixels(const std::string& bytes, PngFile& png) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  // Must be set before PNG_IMAGE_SIZE, which takes the three bytes per pixel from it.
  image.format = PNG_FORMAT_RGB;
  png.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, png.rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  return true;
}

// Red sits in the low bits. The freed low bits stay zero, so 0xFFFF gives 248, 252, 248 and not
// 255.
void Rgb565(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((w >> 5) & 0x3F) << 2);
  out[2] = static_cast<uint8_t>(((w >> 11) & 0x1F) << 3);
}

// Bit 15 is ignored: 0x8000 gives black.
void Rgb5551(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
  out[1] = static_cast<uint8_t>(((w >> 5) & 0x1F) << 3);
  out[2] = static_cast<uint8_t>(((w >> 10) & 0x1F) << 3);
}

// The top four bits are ignored: 0xF123 gives 48, 32, 16.
void Rgb4444(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>((w & 0xF) << 4);
  out[1] = static_cast<uint8_t>(((w >> 4) & 0xF) << 4);
  out[2] = static_cast<uint8_t>(((w >> 8) & 0xF) << 4);
}

void Rgb8888(uint32_t w, uint8_t* out) {
  out[0] = static_cast<uint8_t>(w & 0xFF);
  out[1] = static_cast<uint8_t>((w >> 8) & 0xFF);
  out[2] = static_cast<uint8_t>((w >> 16) & 0xFF);
}

int WordBytes(int format) {
  return format == 3 ? 4 : 2;
}

}  // namespace

PngFile ReadPng(const std::filesystem::path& file) {
  PngFile png;
  const std::string bytes = test_support::ReadHostFile(file);
  const std::string signature = "\x89PNG\r\n\x1a\n";
  if (bytes.compare(0, kSignatureBytes, signature) != 0) return png;
  png.valid = ReadChunks(bytes, png) && ReadPixels(bytes, png);
  return png;
}

std::vector<uint32_t> ReadFrameWords(const std::filesystem::path& file, int format) {
  const std::string bytes = test_support::ReadHostFile(file);
  const size_t wordBytes = static_cast<size_t>(WordBytes(format));
  // The division drops a trailing partial word, and the zeroed elements are what the |= below
  // builds on.
  std::vector<uint32_t> words(bytes.size() / wordBytes);
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t b = 0; b < wordBytes; ++b) {
      words[i] |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[i * wordBytes + b])) << (8 * b);
    }
  }
  return words;
}

void WriteFrameWords(const std::filesystem::path& file, const std::vector<uint32_t>& words,
                     int format) {
  std::string bytes;
  for (uint32_t word : words) {
    for (int b = 0; b < WordBytes(format); ++b) bytes.push_back(static_cast<char>(word >> (8 * b)));
  }
  test_support::WriteHostFile(file, bytes);
}

std::vector<uint8_t> ExpectedRgb(const std::vector<uint32_t>& words, int format, int bufferWidth) {
  using Convert = void (*)(uint32_t, uint8_t*);
  const Convert kConvert[] = {Rgb565, Rgb5551, Rgb4444, Rgb8888};
  std::vector<uint8_t> rgb(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int row = 0; row < kHeight; ++row) {
    for (int column = 0; column < kWidth; ++column) {
      // Rows are bufferWidth words apart, but only the first 480 are used: at width 512, row 1
      // starts at word 512. Too short a dump makes at() throw.
      const uint32_t word = words.at(static_cast<size_t>(row) * bufferWidth + column);
      kConvert[format](word, &rgb[(static_cast<size_t>(row) * kWidth + column) * 3]);
    }
  }
  return rgb;
}

}  // namespace desktop_test
