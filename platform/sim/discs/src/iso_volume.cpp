// Finding a file on an ISO 9660 volume. libiso9660's own reader opens only
// host paths, so the sectors come from our source (plain or CSO) and the
// records are read through the library's structures and name translation.
// Every record is checked against its sector and every extent against the
// volume before it is used; a lookup walks one folder per name, so a folder
// that lists an ancestor cannot make it loop.
#include "sim/discs/iso_volume.h"

#include <cdio/bytesex.h>
#include <cdio/iso9660.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "sim/scenario/scenario.h"

namespace sim {
namespace {

// The largest folder read: far beyond any disc's, small enough to walk fast.
constexpr uint32_t kLargestFolderBytes = 1u << 20;
constexpr size_t kRecordHead = offsetof(iso9660_dir_t, filename) + 1;  // up to the name
constexpr uint8_t kSelfName = 0;
constexpr uint8_t kParentName = 1;

[[noreturn]] void Refuse(const std::string& why) {
  throw DiscImageError("ISO 9660 volume: " + why);
}

uint32_t SectorsOf(uint32_t bytes) {
  return bytes / kSectorBytes + (bytes % kSectorBytes != 0 ? 1 : 0);
}

DiscEntry EntryOf(const iso9660_dir_t& record) {
  DiscEntry entry;
  entry.sector = from_733(record.extent);
  entry.size = from_733(record.size);
  entry.folder = (record.file_flags & ISO_DIRECTORY) != 0;
  return entry;
}

unsigned char Fold(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The record's name as the handheld sees it: without ";1" and a trailing dot.
// The stored name is copied by its length, because the library's own copy
// (iso9660_dir_to_name) runs on to the next zero byte past an odd-length name.
std::string RecordName(const uint8_t* name, size_t length) {
  const std::string stored(reinterpret_cast<const char*>(name), length);
  std::string translated(length + 1, '\0');
  translated.resize(static_cast<size_t>(iso9660_name_translate(stored.c_str(), translated.data())));
  return translated;
}

}  // namespace

// The sector buffer has room past its end for the longest record head, so
// that a record's fixed fields can be read before its length is trusted.
IsoVolume::IsoVolume(SectorSource& sectors)
    : source_(sectors), sector_(kSectorBytes + sizeof(iso9660_dir_t)) {
  if (source_.SectorCount() <= ISO_PVD_SECTOR) Refuse("the image ends before sector 16");
  if (source_.ReadSector(ISO_PVD_SECTOR, sector_.data()) < 0)
    Refuse("sector 16 (the volume descriptor) cannot be read");
  iso9660_pvd_t pvd;
  static_assert(sizeof pvd == kSectorBytes, "a descriptor is one sector");
  std::memcpy(&pvd, sector_.data(), sizeof pvd);
  if (iso9660_get_pvd_type(&pvd) != ISO_VD_PRIMARY ||
      std::strncmp(iso9660_get_pvd_id(&pvd), ISO_STANDARD_ID, strlen(ISO_STANDARD_ID)) != 0)
    Refuse("no primary volume descriptor at sector 16");
  if (iso9660_get_pvd_block_size(&pvd) != static_cast<int>(kSectorBytes))
    Refuse("logical blocks are not 2048 bytes");
  // A cut image would serve some files and fail others, long after the start.
  sectors_ = from_733(pvd.volume_space_size);
  if (sectors_ > source_.SectorCount()) {
    Refuse("the volume holds " + std::to_string(sectors_) + " sectors, the image only " +
           std::to_string(source_.SectorCount()) + ": the image is cut short");
  }
  if (iso9660_get_dir_len(&pvd.root_directory_record) < kRecordHead)
    Refuse("the root folder's record is too short");
  root_ = EntryOf(pvd.root_directory_record);
  root_.folder = true;
  if (Check(root_) < 0) Refuse("the root folder lies past the end of the volume");
}

int32_t IsoVolume::Check(const DiscEntry& entry) const {
  if (entry.folder && entry.size > kLargestFolderBytes) return kernel_error::kIoError;
  if (entry.size == 0) return 0;  // an empty file's extent is never read
  if (entry.sector >= sectors_ || SectorsOf(entry.size) > sectors_ - entry.sector)
    return kernel_error::kIoError;
  return 0;
}

int32_t IsoVolume::Find(const std::vector<std::string>& names, DiscEntry& out) {
  DiscEntry at = root_;
  for (const std::string& name : names) {
    if (!at.folder) return kernel_error::kNotDirectory;
    DiscEntry next;
    const int32_t rc = FindIn(at, name, next);
    if (rc < 0) return rc;
    at = next;
  }
  out = at;
  return 0;
}

// Records never cross a sector: a zero length ends the sector's records.
int32_t IsoVolume::FindIn(const DiscEntry& folder, const std::string& name, DiscEntry& out) {
  for (uint32_t s = 0; s < SectorsOf(folder.size); ++s) {
    if (source_.ReadSector(folder.sector + s, sector_.data()) < 0) return kernel_error::kIoError;
    for (size_t at = 0; at < kSectorBytes && sector_[at] != 0;) {
      const auto* record = reinterpret_cast<const iso9660_dir_t*>(&sector_[at]);
      const size_t length = iso9660_get_dir_len(record);
      const size_t nameLength = record->filename.len;
      // A name of one byte or more, wholly inside the record and the sector.
      if (nameLength == 0 || kRecordHead + nameLength > length || at + length > kSectorBytes)
        return kernel_error::kIoError;
      const uint8_t first = sector_[at + kRecordHead];
      const bool dotEntry = nameLength == 1 && (first == kSelfName || first == kParentName);
      if (!dotEntry && SameIgnoringCase(RecordName(&sector_[at + kRecordHead], nameLength), name)) {
        out = EntryOf(*record);
        return Check(out);
      }
      at += length;
    }
  }
  return kernel_error::kNotFound;
}

}  // namespace sim
