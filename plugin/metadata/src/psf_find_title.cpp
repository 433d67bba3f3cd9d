// The TITLE lookup. The key table is taken to lie behind the index and the
// slots to follow one another in index order; the header's key table offset
// and the entries' data offsets are never used. Every position is checked
// against the bytes the two reads delivered, in 64-bit arithmetic, so no
// value in the file can make the scan read past them.
#include "metadata/psf_find_title.h"

#include <cstddef>
#include <cstring>

#include "platform/io.h"

namespace {

constexpr char kTitleKey[] = "TITLE";  // compared with its zero: whole keys only
constexpr uint64_t kTitleKeyBytes = sizeof kTitleKey;

struct PsfView {
  const uint8_t* bytes;
  uint64_t readEnd;  // bytes below it came from the file
};

uint32_t WordAt(const uint8_t* bytes, uint64_t at) {
  uint32_t word;
  std::memcpy(&word, bytes + at, sizeof word);
  return word;
}

// Reads the header, then size bytes behind it; gives where the delivered
// bytes end. A short header leaves the second read out, as nothing follows.
uint64_t ReadPsf(int32_t fd, uint8_t* buffer, int32_t size) {
  std::memset(buffer, 0, kScratchBufferSize);
  int32_t header = sceIoRead(fd, buffer, kPsfHeaderSize);
  if (header < static_cast<int32_t>(kPsfHeaderSize)) return header > 0 ? header : 0;
  int32_t rest = sceIoRead(fd, buffer + kPsfHeaderSize, static_cast<uint32_t>(size));
  return kPsfHeaderSize + (rest > 0 ? static_cast<uint64_t>(rest) : 0);
}

// -1: the key reaches past the delivered bytes; 1: it is TITLE; 0: it is not.
int32_t KeyIsTitle(const PsfView& psf, uint64_t at) {
  for (uint64_t i = 0; i < kTitleKeyBytes; ++i) {
    if (at + i >= psf.readEnd) return -1;
    if (psf.bytes[at + i] != static_cast<uint8_t>(kTitleKey[i])) return 0;
  }
  return 1;
}

// Copies from the slot up to the buffer's end, zeros beyond.
void CopySlot(const PsfView& psf, uint64_t slot, uint8_t* dest, int32_t maxlen) {
  uint64_t wanted = static_cast<uint64_t>(maxlen);
  uint64_t inBuffer = kScratchBufferSize - slot;
  uint64_t copied = wanted < inBuffer ? wanted : inBuffer;
  std::memcpy(dest, psf.bytes + slot, copied);
  std::memset(dest + copied, 0, wanted - copied);
}

int32_t ScanForTitle(const PsfView& psf, uint8_t* dest, int32_t maxlen) {
  if (psf.readEnd < kPsfHeaderSize) return 0;
  uint64_t count = WordAt(psf.bytes, offsetof(PsfHeader, entryCount));
  uint64_t keyTable = kPsfHeaderSize + kPsfEntrySize * count;
  uint64_t slot = WordAt(psf.bytes, offsetof(PsfHeader, dataTableOffset));
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t record = kPsfHeaderSize + kPsfEntrySize * i;
    // Also implied by the key check below (records lie before the key
    // table), but the entry is copied first.
    if (record + kPsfEntrySize > psf.readEnd) return 0;
    PsfEntry entry;
    std::memcpy(&entry, psf.bytes + record, sizeof entry);
    int32_t title = KeyIsTitle(psf, keyTable + entry.keyOffset);
    if (title < 0) return 0;
    if (title == 1) {
      // A slot must begin and end within what was read; one past it would
      // give every truncated file the hash of zeros.
      if (slot >= psf.readEnd || slot + entry.dataMaxLength > psf.readEnd) return 0;
      CopySlot(psf, slot, dest, maxlen);
      return maxlen;
    }
    slot += entry.dataMaxLength;
  }
  return 0;
}

}  // namespace

int32_t PsfFindTitle(int32_t fd, uint8_t* buffer, int32_t size, uint8_t* dest, int32_t maxlen) {
  if (size < 0 || size > kPsfMaxSize || maxlen < 0) return 0;
  PsfView psf{buffer, ReadPsf(fd, buffer, size)};
  return ScanForTitle(psf, dest, maxlen);
}
