// Sectors of a compressed image in the CSO format, and of a plain one.
#pragma once

#include <memory>

#include "sim/discs/disc_image.h"

namespace sim {

// Reads the CSO header and block index; throws DiscImageError naming the
// fault. Blocks are inflated on demand into a small cache.
std::unique_ptr<SectorSource> CsoSectors(std::unique_ptr<ImageBytes> bytes);
// The image file's own sectors; a partial last sector is not one.
std::unique_ptr<SectorSource> PlainSectors(std::unique_ptr<ImageBytes> bytes);

}  // namespace sim
