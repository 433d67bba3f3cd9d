// The PBP container and the PSF key/value table (PARAM.SFO) as the system
// reads and writes them: little-endian words at fixed offsets, the byte order
// of the handheld and of the host alike.
#pragma once

#include <cstdint>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the layouts are read in place");

// 40 bytes at the start of a PBP file: magic, version, eight section offsets.
// A section runs from its offset to the next one's.
struct PbpHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t paramSfoOffset;
  uint32_t icon0Offset;
  uint32_t icon1Offset;
  uint32_t pic0Offset;
  uint32_t pic1Offset;
  uint32_t snd0Offset;
  uint32_t dataPspOffset;
  uint32_t dataPsarOffset;
};

// 20 bytes at the start of a PSF.
struct PsfHeader {
  uint32_t magic;
  uint32_t version;
  uint32_t keyTableOffset;
  uint32_t dataTableOffset;
  uint32_t entryCount;
};

// 16 bytes per key, entryCount of them from PSF offset 20 on (the index).
struct PsfEntry {
  uint16_t keyOffset;
  uint16_t dataFormat;
  uint32_t dataLength;
  uint32_t dataMaxLength;
  uint32_t dataOffset;
};

constexpr uint32_t kPbpHeaderSize = 40;
constexpr uint32_t kPsfHeaderSize = 20;
constexpr uint32_t kPsfEntrySize = 16;
static_assert(sizeof(PbpHeader) == kPbpHeaderSize);
static_assert(sizeof(PsfHeader) == kPsfHeaderSize);
static_assert(sizeof(PsfEntry) == kPsfEntrySize);

constexpr uint32_t kPbpMagic = 0x50425000;  // the bytes 00 50 42 50
constexpr uint32_t kPbpVersion = 0x00010000;
constexpr uint32_t kPsfMagic = 0x46535000;  // the bytes 00 50 53 46
constexpr uint16_t kPsfFormatInteger = 0x0404;
constexpr uint16_t kPsfFormatText = 0x0204;

// Reads the 40-byte header at the file's position into header. 1 when all 40
// bytes came; 0 otherwise, with header all zero: a file shorter than its
// header is one that cannot be read.
int32_t PbpReadHeader(int32_t fd, PbpHeader* header);
