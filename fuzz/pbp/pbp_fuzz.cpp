// The TITLE lookup and the title hash over any PBP file. Each input is a file
// on a stick; TitleHashId and a direct PsfFindTitle (maxlen taken from the
// header's version word, which no reader examines) must give what a plain
// model of the reading rules expects from the file's bytes alone, zeros for
// what it does not hold, whatever the work buffer held, and nothing may read
// or write outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "metadata/psf_find_title.h"
#include "platform/io.h"
#include "platform/utils.h"
#include "still_machine.h"
#include "storage/game_identification.h"

namespace {

constexpr const char* kPath = "ms0:/GAME.PBP";
constexpr size_t kPbpHeader = 40;
constexpr size_t kPsfHeader = 20;
constexpr size_t kPsfEntry = 16;
constexpr int64_t kLargestPsf = 4076;
constexpr uint32_t kTitleBytes = 128;
constexpr uint32_t kMaxlenMask = 0x1FFF;
constexpr uint8_t kStale = 0xA5;
const uint8_t kTitleKey[] = {'T', 'I', 'T', 'L', 'E', 0};

using Bytes = std::vector<uint8_t>;

uint64_t Le(const Bytes& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// What the rules find in the file: the PSF behind the header, as many bytes
// as the two reads deliver, and in it the first entry whose whole TITLE key
// and whose value (4 bytes for an integer, else the slot's up to 128) lie in
// those bytes and behind the header; an entry that does not is passed over,
// and the scan ends at a record past them.
std::optional<Bytes> ExpectedTitle(const Bytes& file, uint32_t maxlen) {
  if (file.size() < kPbpHeader) return std::nullopt;
  int32_t psfSize = static_cast<int32_t>(static_cast<uint32_t>(Le(file, 12, 4) - Le(file, 8, 4)));
  if (psfSize < 0 || psfSize > kLargestPsf) return std::nullopt;
  size_t delivered = std::min(file.size() - kPbpHeader, kPsfHeader + psfSize);
  Bytes psf(file.begin() + kPbpHeader, file.begin() + kPbpHeader + delivered);
  if (psf.size() < kPsfHeader) return std::nullopt;
  uint64_t count = Le(psf, 16, 4);
  uint64_t keys = kPsfHeader + kPsfEntry * count;
  uint64_t slot = Le(psf, 12, 4);
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t entry = kPsfHeader + kPsfEntry * i;
    if (entry + kPsfEntry > psf.size()) return std::nullopt;
    uint64_t key = keys + Le(psf, entry, 2);
    uint64_t maxLength = Le(psf, entry + 8, 4);
    uint64_t span = Le(psf, entry + 3, 1) == 4 ? 4 : std::min<uint64_t>(maxLength, kTitleBytes);
    uint64_t at = slot;
    slot += maxLength;
    bool title = key + sizeof kTitleKey <= psf.size();
    for (size_t j = 0; j < sizeof kTitleKey && title; ++j) title = psf[key + j] == kTitleKey[j];
    if (!title || at < kPsfHeader || at >= psf.size() || at + span > psf.size()) continue;
    Bytes value(maxlen, 0);
    for (uint64_t k = 0; k < maxlen && at + k < psf.size(); ++k) value[k] = psf[at + k];
    return value;
  }
  return std::nullopt;
}

std::string ExpectedId(const Bytes& title) {
  uint8_t digest[kSha1DigestSize];
  sceKernelUtilsSha1Digest(title.data(), kTitleBytes, digest);
  char text[16];
  std::snprintf(text, sizeof text, "PS%02X%02X%02X%02X", digest[3], digest[2], digest[1],
                digest[0]);
  return text;
}

void CheckTitleHash(const Bytes& file) {
  char id[kGameIdSize];
  std::memset(id, 'u', sizeof id);
  int32_t result = TitleHashId(kPath, id, kGameIdSize);
  std::optional<Bytes> title = ExpectedTitle(file, kTitleBytes);
  if (result != (title ? static_cast<int32_t>(kTitleBytes) : 0)) std::abort();
  if (!title) {
    char untouched[kGameIdSize];
    std::memset(untouched, 'u', sizeof untouched);
    if (std::memcmp(id, untouched, sizeof id) != 0) std::abort();
    return;
  }
  if (ExpectedId(*title) != id) std::abort();
}

// The lookup with a buffer of stale bytes of exactly its size and a
// destination of exactly maxlen bytes.
void CheckLookup(const Bytes& file) {
  if (file.size() < kPbpHeader) return;
  uint32_t maxlen = 1 + (static_cast<uint32_t>(Le(file, 4, 4)) & kMaxlenMask);
  int32_t size = static_cast<int32_t>(static_cast<uint32_t>(Le(file, 12, 4) - Le(file, 8, 4)));
  Bytes buffer(kScratchBufferSize, kStale);
  Bytes dest(maxlen, kStale);
  int32_t fd = sceIoOpen(kPath, kIoReadOnly, kIoAccessMode);
  if (fd < 0) std::abort();
  sceIoLseek32(fd, static_cast<int32_t>(kPbpHeader), kIoSeekSet);
  int32_t result = PsfFindTitle(fd, buffer.data(), size, dest.data(), static_cast<int32_t>(maxlen));
  sceIoClose(fd);
  std::optional<Bytes> title = ExpectedTitle(file, maxlen);
  if (result != (title ? static_cast<int32_t>(maxlen) : 0)) std::abort();
  if (title ? dest != *title : dest != Bytes(maxlen, kStale)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz_support::StillMachine stick(
      "pbp", [](const std::filesystem::path& root, sim::Scenario& s) { s.ms0.root = root; });
  Bytes file(data, data + size);
  fuzz_support::WriteHostBytes(stick.Host("GAME.PBP"), data, size);
  CheckTitleHash(file);
  CheckLookup(file);
  return 0;
}
