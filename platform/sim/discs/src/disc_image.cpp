// A disc image: sectors from its format, files from its volume, reads of a
// file's bytes sector by sector.
#include "sim/discs/disc_image.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/errors.h"
#include "sim/discs/cso_sectors.h"
#include "sim/discs/iso_volume.h"
#include "sim/scenario/scenario.h"

namespace sim {

// Serves files out of an image in layers: the format picks a sector source, the volume finds
// entries through it, and Read copies an entry's bytes from the same source. The volume keeps a
// reference to the source, so sectors_ must be built before volume_ and outlive it, which the
// member order ensures. Reads share one sector buffer, so calls on one image must not overlap.
DiscImage::DiscImage(std::unique_ptr<ImageBytes> bytes, Format format)
    : sectors_(format == Format::kCso ? CsoSectors(std::move(bytes))
                                      : PlainSectors(std::move(bytes))),
      volume_(std::make_unique<IsoVolume>(*sectors_)),
      sector_(kSectorBytes) {}

// Defined here because the header only declares IsoVolume, and deleting it needs the full type.
DiscImage::~DiscImage() = default;

bool DiscImage::FormatOfName(const std::filesystem::path& file, Format& format) {
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".iso") {
    format = Format::kIso;
  } else if (extension == ".cso") {
    format = Format::kCso;
  } else {
    return false;
  }
  return true;
}

bool IsDiscImageName(const std::filesystem::path& file) {
  DiscImage::Format ignored;
  return DiscImage::FormatOfName(file, ignored);
}

int32_t DiscImage::Find(const std::vector<std::string>& names, DiscEntry& out) {
  return volume_->Find(names, out);
}

int32_t DiscImage::Read(const DiscEntry& entry, uint64_t offset, void* data, uint32_t length) {
  // Also keeps the subtraction below from wrapping.
  if (offset >= entry.size) return 0;
  // Capped at INT32_MAX so that the count fits the signed result.
  const uint32_t wanted =
      static_cast<uint32_t>(std::min<uint64_t>({length, entry.size - offset, INT32_MAX}));
  uint32_t done = 0;
  while (done < wanted) {
    const uint64_t at = offset + done;
    const uint32_t within = static_cast<uint32_t>(at % kSectorBytes);
    const uint32_t sector = entry.sector + static_cast<uint32_t>(at / kSectorBytes);
    const int32_t rc = sectors_->ReadSector(sector, sector_.data());
    // Bytes already copied are reported as a short read; the error is returned only when nothing
    // was read.
    if (rc < 0) return done > 0 ? static_cast<int32_t>(done) : rc;
    // At offset 2000 a 100-byte read takes 48 bytes from the first sector, then 52 from the start
    // of the next.
    const uint32_t piece = std::min(wanted - done, kSectorBytes - within);
    std::memcpy(static_cast<uint8_t*>(data) + done, sector_.data() + within, piece);
    done += piece;
  }
  return static_cast<int32_t>(done);
}

}  // namespace sim
