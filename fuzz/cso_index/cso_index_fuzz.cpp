// Fuzzes a CSO image: header, block index and blocks, then the volume inside.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disc_walk.h"
#include "sim/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    sim::DiscImage image(sim::MemoryImageBytes(std::vector<uint8_t>(data, data + size)),
                         sim::DiscImage::Format::kCso);
    fuzz::WalkDisc(image);
  } catch (const sim::DiscImageError&) {
  }
  return 0;
}
