// Frames from files and back.
#include "frame_file.h"

#include <png.h>

#include <fstream>
#include <iterator>
#include <string>

#include "option_error.h"
#include "pixel_format.h"
#include "platform/display.h"
#include "sim/scenario/pixel_words.h"
#include "test_picture.h"

namespace vistrel_sim {
namespace {

constexpr const char* kFrameOption = "--frame";
constexpr const char* kRawExtension = ".raw";
constexpr int kRgbaBytes = 4;
constexpr size_t kPngSignatureBytes = 8;
// Keeps a hostile header from asking for gigabytes; real frames are far smaller.
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 24;

std::string ReadWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw OptionError(kFrameOption, "cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint32_t> LoadRaw(const std::filesystem::path& file, int32_t format,
                              int32_t bufferWidth) {
  const std::string bytes = ReadWhole(file);
  const size_t wordBytes = static_cast<size_t>(BytesPerWord(format));
  // A raw file covers the whole buffer, including the words to the right of the visible picture. A
  // 512-word buffer of 272 rows in 2-byte words needs exactly 278528 bytes.
  const size_t count = static_cast<size_t>(bufferWidth) * kDisplayHeight;
  // The exact match also keeps every read in the loop below inside the bytes.
  if (bytes.size() != count * wordBytes) {
    throw OptionError(kFrameOption, file.string() + " holds " + std::to_string(bytes.size()) +
                                        " bytes, expected " + std::to_string(count * wordBytes));
  }
  std::vector<uint32_t> words(count);
  for (size_t i = 0; i < count; ++i) {
    words[i] = sim::LoadPixelWord(reinterpret_cast<const uint8_t*>(bytes.data()) + i * wordBytes,
                                  wordBytes);
  }
  return words;
}

// The whole picture as 8-bit RGBA rows. What the library cannot say in a
// user's words is said before it is asked.
std::vector<uint8_t> DecodePng(const std::filesystem::path& file, const std::string& bytes,
                               uint32_t& width, uint32_t& height) {
  if (bytes.empty()) throw OptionError(kFrameOption, file.string() + " is empty, not a PNG");
  // The length comes first because png_sig_cmp reads eight bytes from the buffer.
  if (bytes.size() < kPngSignatureBytes ||
      png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, kPngSignatureBytes) != 0)
    throw OptionError(kFrameOption,
                      file.string() + " is not a PNG (its first bytes are no PNG signature)");
  png_image image{};
  // libpng checks the version before it reads, and expects the other fields to be zero.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    throw OptionError(kFrameOption, std::string("does not decode as PNG: ") + image.message);
  }
  // At this point only the header has been read, so the limit acts before the pixel buffer is
  // allocated. One factor is widened to 64 bits so that the product cannot wrap; the largest
  // picture allowed takes 64 MiB as RGBA.
  if (static_cast<uint64_t>(image.width) * image.height > kMaxPngPixels) {
    png_image_free(&image);
    throw OptionError(kFrameOption, "PNG larger than " + std::to_string(kMaxPngPixels) + " pixels");
  }
  // The format must be set before PNG_IMAGE_SIZE, which computes the size from it. libpng converts
  // grey, palette and 16-bit pictures to it while reading.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without gaps, which the indexing in LoadPng relies on.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    // The message lives inside image, so it is copied before the image is released.
    const std::string message = image.message;
    png_image_free(&image);
    throw OptionError(kFrameOption, "does not decode as PNG: " + message);
  }
  width = image.width;
  height = image.height;
  return pixels;
}

std::vector<uint32_t> LoadPng(const std::filesystem::path& file, int32_t format,
                              int32_t bufferWidth) {
  uint32_t width = 0, height = 0;
  const std::vector<uint8_t> rgba = DecodePng(file, ReadWhole(file), width, height);
  const uint32_t black = QuantisePixel(format, 0, 0, 0, 0);
  // The buffer starts black, so a picture smaller than the display is padded on the right and
  // below; a larger one is cropped from its top left corner, never scaled.
  std::vector<uint32_t> words(static_cast<size_t>(bufferWidth) * kDisplayHeight, black);
  for (uint32_t row = 0; row < height && row < kDisplayHeight; ++row) {
    for (uint32_t column = 0; column < width && column < kDisplayWidth; ++column) {
      // The source steps by the picture's own width and the destination by bufferWidth. Using one
      // for both would slant the picture whenever they differ.
      const uint8_t* p = &rgba[(static_cast<size_t>(row) * width + column) * kRgbaBytes];
      words[static_cast<size_t>(row) * bufferWidth + column] =
          QuantisePixel(format, p[0], p[1], p[2], p[3]);
    }
  }
  FillPastVisible(words, format, bufferWidth);
  return words;
}

}  // namespace

std::vector<uint32_t> LoadFrameFile(const std::filesystem::path& file, int32_t format,
                                    int32_t bufferWidth) {
  std::error_code error;
  // With an error_code a missing file yields a status instead of an exception, so the checks below
  // can word each case. Links are followed, so a link to a picture counts as a regular file.
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (file.empty()) throw OptionError(kFrameOption, "the file name is empty");
  if (std::filesystem::is_directory(status)) {
    throw OptionError(kFrameOption, file.string() + " is a folder, not a picture file");
  }
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    throw OptionError(kFrameOption,
                      file.string() + " is a device or special file, not a picture file");
  }
  // Folders and special files have been refused by now, so what is left is a path that does not
  // exist or whose status could not be read.
  if (!std::filesystem::is_regular_file(status)) {
    throw OptionError(kFrameOption, "no such file: " + file.string());
  }
  // The comparison is exact: ".raw" alone selects the raw layout, and any other name, ".RAW"
  // included, must hold a PNG.
  if (file.extension() == kRawExtension) return LoadRaw(file, format, bufferWidth);
  return LoadPng(file, format, bufferWidth);
}

// Writes the layout LoadRaw reads, so a full buffer saved under a ".raw" name loads again with the
// same format and buffer width.
bool WriteFrameWords(const std::filesystem::path& file, const std::vector<uint32_t>& words,
                     int32_t format) {
  const int wordBytes = BytesPerWord(format);
  std::string bytes(words.size() * static_cast<size_t>(wordBytes), '\0');
  for (size_t i = 0; i < words.size(); ++i) {
    sim::StorePixelWord(reinterpret_cast<uint8_t*>(bytes.data()) + i * wordBytes,
                        static_cast<size_t>(wordBytes), words[i]);
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing before the test brings out errors still held back by buffering, such as a full disk.
  // A file that could not be opened also gives false, as the stream has already failed.
  return static_cast<bool>(out.flush());
}

}  // namespace vistrel_sim
