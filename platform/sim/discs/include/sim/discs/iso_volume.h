// The ISO 9660 file system of a disc image: its primary volume descriptor and
// directory records, in libiso9660's layouts and by its name rules.
#pragma once

#include <string>
#include <vector>

#include "sim/discs/disc_image.h"

namespace sim {

class IsoVolume {
 public:
  // Reads the primary volume descriptor; throws DiscImageError naming the fault.
  explicit IsoVolume(SectorSource& sectors);

  // Walks names from the root, each matched ignoring letter case.
  int32_t Find(const std::vector<std::string>& names, DiscEntry& out);
  // The sector count the volume and the image both have.
  uint32_t Sectors() const { return sectors_; }

 private:
  int32_t FindIn(const DiscEntry& folder, const std::string& name, DiscEntry& out);
  int32_t Check(const DiscEntry& entry) const;

  SectorSource& source_;
  uint32_t sectors_ = 0;
  DiscEntry root_;
  std::vector<uint8_t> sector_;
};

}  // namespace sim
