// A disc image served as "disc0:": an ISO 9660 file system read from a plain
// image (".iso") or a compressed one (".cso"). Every image is outside input:
// whatever it holds gives an error at open or a failed read, never a read
// outside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sim {

constexpr uint32_t kSectorBytes = 2048;

// The bytes of an image file, read at any offset.
class ImageBytes {
 public:
  virtual ~ImageBytes() = default;
  virtual uint64_t Size() const = 0;
  // False unless all length bytes at offset exist and were read.
  virtual bool ReadAt(uint64_t offset, void* data, size_t length) const = 0;
};

// Throws DiscImageError when the file cannot be opened.
std::unique_ptr<ImageBytes> HostImageBytes(const std::filesystem::path& file);
std::unique_ptr<ImageBytes> MemoryImageBytes(std::vector<uint8_t> bytes);

// Whole 2048-byte sectors of the image, numbered from 0.
class SectorSource {
 public:
  virtual ~SectorSource() = default;
  virtual uint32_t SectorCount() const = 0;
  // 0, or kIoError when the sector is past the end or cannot be read whole.
  virtual int32_t ReadSector(uint32_t sector, uint8_t* out) = 0;
};

// A file or folder of the image: its first sector and its size in bytes.
struct DiscEntry {
  uint32_t sector = 0;
  uint32_t size = 0;
  bool folder = false;
};

class IsoVolume;

class DiscImage {
 public:
  enum class Format { kIso, kCso };
  // Reads the image's header and volume; throws DiscImageError naming the fault.
  DiscImage(std::unique_ptr<ImageBytes> bytes, Format format);
  ~DiscImage();

  // The format a file name's extension gives (".iso", ".cso", any case); false for another.
  static bool FormatOfName(const std::filesystem::path& file, Format& format);

  // 0, or kNotFound, kNotDirectory, kIoError (a record that makes no sense).
  int32_t Find(const std::vector<std::string>& names, DiscEntry& out);
  // The bytes read at offset of entry (0 past its end), or kIoError.
  int32_t Read(const DiscEntry& entry, uint64_t offset, void* data, uint32_t length);

 private:
  std::unique_ptr<SectorSource> sectors_;
  std::unique_ptr<IsoVolume> volume_;
  std::vector<uint8_t> sector_;
};

}  // namespace sim
