// CSO: a 24-byte header ("CISO", header size, uncompressed bytes as 64 bits,
// block size, version, index shift), then one 32-bit little-endian index word
// per block and one past the last. A word's low 31 bits, shifted left by the
// index shift, give where its block starts in the file; the next word gives
// where it ends. Version 1: the top bit marks a block stored raw, the others
// are raw deflate. Version 2: a block stored at a whole block's size or more
// is raw, the others raw deflate, and the top bit marks LZ4, which this reader
// refuses at open rather than misread.
#include "sim/discs/cso_sectors.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/errors.h"
#include "sim/scenario/scenario.h"

namespace sim {
namespace {

constexpr char kMagic[] = {'C', 'I', 'S', 'O'};
constexpr size_t kHeaderBytes = 24;
constexpr uint32_t kTopBit = 0x80000000u;
constexpr uint32_t kLargestBlock = 1u << 17;
constexpr uint32_t kLargestShift = 32;  // a 31-bit word so shifted still fits 64 bits
constexpr size_t kCachedBlocks = 4;
constexpr size_t kInflateChunk = 16384;
constexpr int kRawDeflate = -15;

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint64_t Le64(const uint8_t* p) {
  return static_cast<uint64_t>(Le32(p)) | static_cast<uint64_t>(Le32(p + 4)) << 32;
}

[[noreturn]] void Refuse(const std::string& why) {
  throw DiscImageError("CSO: " + why);
}

struct CachedBlock {
  uint64_t block = UINT64_MAX;
  uint64_t lastUse = 0;
  std::vector<uint8_t> data;
};

class Cso : public SectorSource {
 public:
  explicit Cso(std::unique_ptr<ImageBytes> bytes) : bytes_(std::move(bytes)) {
    ReadHeader();
    ReadIndex();
  }
  uint32_t SectorCount() const override { return sectors_; }
  int32_t ReadSector(uint32_t sector, uint8_t* out) override;

 private:
  void ReadHeader();
  void ReadIndex();
  void CheckBlock(uint64_t block) const;
  uint64_t Start(uint64_t block) const { return uint64_t{index_[block] & ~kTopBit} << shift_; }
  uint64_t Stored(uint64_t block) const { return Start(block + 1) - Start(block); }
  uint32_t Needed(uint64_t block) const {
    return static_cast<uint32_t>(
        std::min<uint64_t>(blockBytes_, totalBytes_ - block * blockBytes_));
  }
  bool IsRaw(uint64_t block) const {
    return version_ == 1 ? (index_[block] & kTopBit) != 0 : Stored(block) >= blockBytes_;
  }
  int32_t Load(uint64_t block, CachedBlock& slot);
  bool Inflate(uint64_t block, uint8_t* out);

  std::unique_ptr<ImageBytes> bytes_;
  uint64_t totalBytes_ = 0;
  uint32_t blockBytes_ = 0;
  uint32_t version_ = 0;
  uint32_t shift_ = 0;
  uint32_t sectors_ = 0;
  uint64_t blocks_ = 0;
  std::vector<uint32_t> index_;
  CachedBlock cache_[kCachedBlocks];
  uint64_t uses_ = 0;
};

void Cso::ReadHeader() {
  uint8_t header[kHeaderBytes];
  if (!bytes_->ReadAt(0, header, sizeof header)) Refuse("shorter than its 24-byte header");
  if (std::memcmp(header, kMagic, sizeof kMagic) != 0) Refuse("no \"CISO\" header");
  totalBytes_ = Le64(header + 8);
  blockBytes_ = Le32(header + 16);
  version_ = header[20];
  shift_ = header[21];
  if (version_ != 1 && version_ != 2)
    Refuse("version " + std::to_string(version_) + " is not 1 or 2");
  if (version_ == 2 && Le32(header + 4) != kHeaderBytes)
    Refuse("a version 2 header must say 24 bytes");
  const bool powerOfTwo = (blockBytes_ & (blockBytes_ - 1)) == 0;
  if (!powerOfTwo || blockBytes_ < kSectorBytes || blockBytes_ > kLargestBlock)
    Refuse("block size " + std::to_string(blockBytes_) +
           " is not a power of two from 2048 to 131072");
  if (shift_ > kLargestShift) Refuse("index shift " + std::to_string(shift_) + " is above 32");
  if (totalBytes_ == 0 || totalBytes_ % kSectorBytes != 0 ||
      totalBytes_ / kSectorBytes > UINT32_MAX)
    Refuse("disc size " + std::to_string(totalBytes_) + " is not a whole number of sectors");
  sectors_ = static_cast<uint32_t>(totalBytes_ / kSectorBytes);
  blocks_ = (totalBytes_ + blockBytes_ - 1) / blockBytes_;
}

void Cso::ReadIndex() {
  const uint64_t indexBytes = (blocks_ + 1) * 4;
  // The file itself bounds the index: a header cannot make it ask for more.
  if (indexBytes > bytes_->Size() - kHeaderBytes)
    Refuse("truncated: the block index needs " + std::to_string(indexBytes) + " bytes");
  std::vector<uint8_t> raw(indexBytes);
  if (!bytes_->ReadAt(kHeaderBytes, raw.data(), raw.size()))
    Refuse("the block index cannot be read");
  index_.resize(blocks_ + 1);
  for (uint64_t i = 0; i <= blocks_; ++i) index_[i] = Le32(&raw[i * 4]);
  if (Start(0) < kHeaderBytes + indexBytes) Refuse("block 0 starts inside the header or index");
  for (uint64_t block = 0; block < blocks_; ++block) CheckBlock(block);
  if (Start(blocks_) > bytes_->Size())
    Refuse("the block index points past the end of the file (truncated?)");
  for (CachedBlock& slot : cache_) slot.data.resize(blockBytes_);
}

void Cso::CheckBlock(uint64_t block) const {
  const std::string name = "block " + std::to_string(block);
  if (Start(block + 1) < Start(block)) Refuse("the index runs backwards at " + name);
  if (version_ == 2 && (index_[block] & kTopBit)) Refuse(name + " is LZ4, which is not supported");
  if (version_ == 1 && IsRaw(block) && Stored(block) < Needed(block))
    Refuse(name + " is stored raw in fewer bytes than it holds");
}

int32_t Cso::ReadSector(uint32_t sector, uint8_t* out) {
  if (sector >= sectors_) return kernel_error::kIoError;
  const uint64_t at = uint64_t{sector} * kSectorBytes;
  const uint64_t block = at / blockBytes_;
  CachedBlock* slot = std::find_if(std::begin(cache_), std::end(cache_),
                                   [&](const CachedBlock& c) { return c.block == block; });
  if (slot == std::end(cache_)) {
    slot = std::min_element(
        std::begin(cache_), std::end(cache_),
        [](const CachedBlock& a, const CachedBlock& b) { return a.lastUse < b.lastUse; });
    const int32_t rc = Load(block, *slot);
    if (rc < 0) return rc;
  }
  slot->lastUse = ++uses_;
  std::memcpy(out, slot->data.data() + (at - block * blockBytes_), kSectorBytes);
  return 0;
}

int32_t Cso::Load(uint64_t block, CachedBlock& slot) {
  slot.block = UINT64_MAX;  // until it holds the block whole
  const bool ok = IsRaw(block) ? bytes_->ReadAt(Start(block), slot.data.data(), Needed(block))
                               : Inflate(block, slot.data.data());
  if (!ok) return kernel_error::kIoError;
  slot.block = block;
  return 0;
}

// Streams the stored bytes through a fixed buffer, so that a block's stored
// size, whatever the index says, costs no more memory.
bool Cso::Inflate(uint64_t block, uint8_t* out) {
  z_stream z{};
  if (inflateInit2(&z, kRawDeflate) != Z_OK) return false;
  uint8_t input[kInflateChunk];
  uint64_t at = Start(block);
  const uint64_t end = Start(block + 1);
  z.next_out = out;
  z.avail_out = blockBytes_;
  int rc = Z_OK;
  while (rc == Z_OK && z.avail_out > 0 && at < end) {
    const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof input, end - at));
    if (!bytes_->ReadAt(at, input, chunk)) break;
    at += chunk;
    z.next_in = input;
    z.avail_in = static_cast<uInt>(chunk);
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc == Z_BUF_ERROR) rc = Z_OK;  // needs more input
  }
  const uint64_t produced = blockBytes_ - z.avail_out;
  inflateEnd(&z);
  // Only the block's bytes count: damage past them, if any, is never read.
  return produced >= Needed(block);
}

class Plain : public SectorSource {
 public:
  explicit Plain(std::unique_ptr<ImageBytes> bytes)
      : bytes_(std::move(bytes)),
        sectors_(
            static_cast<uint32_t>(std::min<uint64_t>(bytes_->Size() / kSectorBytes, UINT32_MAX))) {}
  uint32_t SectorCount() const override { return sectors_; }
  int32_t ReadSector(uint32_t sector, uint8_t* out) override {
    if (sector >= sectors_) return kernel_error::kIoError;
    return bytes_->ReadAt(uint64_t{sector} * kSectorBytes, out, kSectorBytes)
               ? 0
               : kernel_error::kIoError;
  }

 private:
  std::unique_ptr<ImageBytes> bytes_;
  uint32_t sectors_;
};

}  // namespace

std::unique_ptr<SectorSource> CsoSectors(std::unique_ptr<ImageBytes> bytes) {
  return std::make_unique<Cso>(std::move(bytes));
}

std::unique_ptr<SectorSource> PlainSectors(std::unique_ptr<ImageBytes> bytes) {
  return std::make_unique<Plain>(std::move(bytes));
}

}  // namespace sim
