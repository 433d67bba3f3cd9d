// Fuzzes an ISO 9660 volume's descriptor and directory records. The input is
// the image from sector 16 on: the sixteen sectors before it hold nothing the
// reader looks at.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disc_walk.h"
#include "sim/scenario/scenario.h"

namespace {
constexpr size_t kSkippedBytes = 16 * sim::kSectorBytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> image(kSkippedBytes, 0);
  image.insert(image.end(), data, data + size);
  try {
    sim::DiscImage disc(sim::MemoryImageBytes(std::move(image)), sim::DiscImage::Format::kIso);
    fuzz::WalkDisc(disc);
  } catch (const sim::DiscImageError&) {
  }
  return 0;
}
