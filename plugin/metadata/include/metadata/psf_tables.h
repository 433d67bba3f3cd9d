// A PSF as the system reads one from an open file, and the walk over its
// entries: the one set of reading rules behind both the TITLE lookup and the
// reduced SFO builder, so that a folder named after a title and the PSCM.DAT
// in it take the same TITLE from the same file.
#pragma once

#include <cstdint>

#include "metadata/pbp_psf.h"

// The most of a value any reader takes: a text slot of the reduced SFO.
constexpr uint32_t kPsfValueSpan = 128;

// A PSF read: its header, and its tables (from PSF offset 20 on) in the
// caller's work area.
struct PsfTables {
  PsfHeader header;
  const uint8_t* bytes;  // PSF offset 20 on
  uint64_t length;       // how many of them the read delivered
  int32_t whole;         // 1: the header came, and at least the PSF's declared size in all
};

// Where a walk stands: the next entry and its slot, the data table plus the
// maximum lengths of the entries before it.
struct PsfCursor {
  uint64_t index;
  uint64_t slotAt;  // from the PSF's start
};

// One entry as the walk finds it; offsets from the PSF's start.
struct PsfItem {
  PsfEntry entry;
  uint64_t keyAt;
  uint64_t slotAt;
};

// Reads the 20-byte header from fd, then size bytes into tables (size bytes
// of room, zeroed first: a byte that no read delivered is zero).
void PsfReadTables(int32_t fd, uint8_t* tables, uint32_t size, PsfTables* psf);

// The walk in index order, its slots taken to follow one another without gaps
// and its keys to lie behind the index; data offsets and the header's key
// table offset are not used.
PsfCursor PsfWalkStart(const PsfTables& psf);
// The next entry; 0 when the index ends or the entry's record was not read
// (nor then is any later one).
int32_t PsfNextEntry(const PsfTables& psf, PsfCursor* cursor, PsfItem* item);

// The n bytes at a PSF offset, or null when the read did not deliver them
// all: the header's bytes are never a value.
const uint8_t* PsfBytesAt(const PsfTables& psf, uint64_t at, uint64_t n);

// How much of an entry's value a reader takes: 4 bytes for an integer, the
// slot's first bytes up to kPsfValueSpan for anything else.
uint32_t PsfValueSpan(const PsfEntry& entry);

// 1 when the entry's key is key, compared whole, and its key and value both
// lie in the bytes read; an entry that was not read is no entry of any key.
int32_t PsfItemIs(const PsfTables& psf, const PsfItem& item, const char* key);
