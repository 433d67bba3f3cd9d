// The desktop command's frame files over any bytes. The first byte picks the
// pixel format (its value modulo the formats' count) and PNG or raw (the next
// bit of the quotient: bit 2 with four formats), the second the buffer width
// (480 plus its value); the rest is the file. A bad file is refused with the
// option's error; nothing may crash or read outside the input.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>

#include "frame_file.h"
#include "option_error.h"
#include "platform/pixel_formats.h"

namespace {

constexpr int32_t kNarrowestBuffer = 480;

std::filesystem::path Folder() {
  static const std::filesystem::path folder = [] {
    char pattern[] = "/tmp/vistrel-fuzz-frame-XXXXXX";
    return std::filesystem::path(mkdtemp(pattern));
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t format = data[0] % kPixelFormatCount;
  const bool raw = (data[0] / kPixelFormatCount) % 2 != 0;
  const int32_t bufferWidth = kNarrowestBuffer + data[1];
  const std::filesystem::path file = Folder() / (raw ? "frame.raw" : "frame.png");
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
  try {
    const std::vector<uint32_t> words = vistrel_sim::LoadFrameFile(file, format, bufferWidth);
    if (words.size() != static_cast<size_t>(bufferWidth) * 272) std::abort();
  } catch (const vistrel_sim::OptionError&) {
  }
  std::filesystem::remove(file);
  return 0;
}
