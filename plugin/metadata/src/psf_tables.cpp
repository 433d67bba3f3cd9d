// The PSF reading rules. Every position is checked against the bytes the
// reads delivered, in 64-bit arithmetic, so no value in the file can make a
// reader look past them.
#include "metadata/psf_tables.h"

#include <cstring>

#include "platform/io.h"

namespace {

constexpr uint8_t kKindInteger = 4;  // the second byte of a data format
constexpr uint32_t kIntegerSpan = 4;

uint64_t Delivered(int32_t got) {
  return got > 0 ? static_cast<uint64_t>(got) : 0;
}

}  // namespace

void PsfReadTables(int32_t fd, uint8_t* tables, uint32_t size, PsfTables* psf) {
  std::memset(&psf->header, 0, sizeof psf->header);
  std::memset(tables, 0, size);
  psf->bytes = tables;
  psf->length = 0;
  uint64_t header = Delivered(sceIoRead(fd, &psf->header, kPsfHeaderSize));
  // Nothing follows a header cut short.
  if (header == kPsfHeaderSize) psf->length = Delivered(sceIoRead(fd, tables, size));
  psf->whole = header == kPsfHeaderSize && kPsfHeaderSize + psf->length >= size;
}

PsfCursor PsfWalkStart(const PsfTables& psf) {
  return {0, psf.header.dataTableOffset};
}

int32_t PsfNextEntry(const PsfTables& psf, PsfCursor* cursor, PsfItem* item) {
  if (cursor->index >= psf.header.entryCount) return 0;
  const uint8_t* record =
      PsfBytesAt(psf, kPsfHeaderSize + kPsfEntrySize * cursor->index, kPsfEntrySize);
  if (record == nullptr) return 0;
  std::memcpy(&item->entry, record, sizeof item->entry);
  uint64_t keyTable = kPsfHeaderSize + uint64_t{kPsfEntrySize} * psf.header.entryCount;
  item->keyAt = keyTable + item->entry.keyOffset;
  item->slotAt = cursor->slotAt;
  ++cursor->index;
  cursor->slotAt += item->entry.dataMaxLength;
  return 1;
}

const uint8_t* PsfBytesAt(const PsfTables& psf, uint64_t at, uint64_t n) {
  if (at < kPsfHeaderSize) return nullptr;
  uint64_t from = at - kPsfHeaderSize;
  if (from >= psf.length || n > psf.length - from) return nullptr;
  return psf.bytes + from;
}

uint32_t PsfValueSpan(const PsfEntry& entry) {
  if (static_cast<uint8_t>(entry.dataFormat >> 8) == kKindInteger) return kIntegerSpan;
  return entry.dataMaxLength < kPsfValueSpan ? entry.dataMaxLength : kPsfValueSpan;
}

int32_t PsfItemIs(const PsfTables& psf, const PsfItem& item, const char* key) {
  uint64_t keySize = std::strlen(key) + 1;  // with its zero: whole keys only
  const uint8_t* text = PsfBytesAt(psf, item.keyAt, keySize);
  if (text == nullptr || std::memcmp(text, key, keySize) != 0) return 0;
  return PsfBytesAt(psf, item.slotAt, PsfValueSpan(item.entry)) != nullptr;
}
