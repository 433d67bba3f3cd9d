// The TITLE lookup: the first entry that the reading rules take for TITLE.
// Its copy runs on from the slot's start for as many bytes as asked,
// whatever the slot's own size, with zeros for what the file did not hold.
#include "metadata/psf_find_title.h"

#include <cstring>

#include "metadata/psf_tables.h"

namespace {

constexpr char kTitleKey[] = "TITLE";

void CopyFrom(const PsfTables& psf, uint64_t at, uint8_t* dest, int32_t maxlen) {
  uint64_t wanted = static_cast<uint64_t>(maxlen);
  uint64_t there = psf.length - (at - kPsfHeaderSize);  // the slot begins in the bytes read
  uint64_t copied = wanted < there ? wanted : there;
  std::memcpy(dest, PsfBytesAt(psf, at, copied), copied);
  std::memset(dest + copied, 0, wanted - copied);
}

}  // namespace

int32_t PsfFindTitle(int32_t fd, uint8_t* buffer, int32_t size, uint8_t* dest, int32_t maxlen) {
  if (size < 0 || size > kPsfMaxSize || maxlen < 0) return 0;
  PsfTables psf;
  PsfReadTables(fd, buffer, static_cast<uint32_t>(size), &psf);
  PsfCursor cursor = PsfWalkStart(psf);
  PsfItem item;
  while (PsfNextEntry(psf, &cursor, &item)) {
    if (!PsfItemIs(psf, item, kTitleKey)) continue;
    CopyFrom(psf, item.slotAt, dest, maxlen);
    return maxlen;
  }
  return 0;
}
