// The reduced SFO builder: walks a title's PSF, read into the work block behind
// the output area, and keeps the first PARENTAL_LEVEL and the first TITLE,
// then VERSION, in the 236-byte layout. Nothing is written past those bytes.
#include <cstring>

#include "base/utf8_text.h"
#include "metadata/pbp_psf.h"
#include "metadata/psf_tables.h"
#include "metadata/reduced_sfo.h"

namespace {

constexpr uint32_t kIndexOffset = kPsfHeaderSize;
constexpr uint32_t kKeyTableOffset = 68;
constexpr uint32_t kDataTableOffset = 100;
constexpr uint32_t kDataTableSize = kReducedSfoSize - kDataTableOffset;
// The source's tables (from its PSF offset 20 on) stand behind the output.
constexpr uint32_t kSourceTablesAt = kReducedSfoSize;
constexpr uint32_t kIntegerSize = 4;
constexpr uint32_t kTextSlotSize = kPsfValueSpan;
constexpr uint32_t kTextMostKept = kTextSlotSize - 1;  // and a zero
constexpr uint32_t kVersionValue = 0x00010000;
constexpr uint8_t kKindInteger = 4;  // the second byte of a data format
constexpr uint8_t kKindText = 2;

constexpr const char kParentalLevelKey[] = "PARENTAL_LEVEL";
constexpr const char kTitleKey[] = "TITLE";
constexpr const char kVersionKey[] = "VERSION";
static_assert(kKeyTableOffset + sizeof kParentalLevelKey + sizeof kTitleKey + sizeof kVersionKey <=
                  kDataTableOffset,
              "each kept key once, then VERSION, fit the key table");
static_assert(kIntegerSize + kTextSlotSize + kIntegerSize == kDataTableSize,
              "the data table holds one integer, one text and VERSION");

// The output under construction, at the start of the buffer.
struct Output {
  uint8_t* sfo;
  uint32_t entries;
  uint32_t keyPosition;   // from the key table's start
  uint32_t dataPosition;  // from the data table's start
  uint8_t keptParentalLevel;
  uint8_t keptTitle;
};

enum class Step { kKept, kSkipped, kEnd };

void PutKey(Output& out, const char* key, uint32_t keySize) {
  std::memcpy(out.sfo + kKeyTableOffset + out.keyPosition, key, keySize);
  out.keyPosition += keySize;
}

void PutEntry(Output& out, PsfEntry entry) {
  std::memcpy(out.sfo + kIndexOffset + out.entries * kPsfEntrySize, &entry, sizeof entry);
  ++out.entries;
}

// A text that fills the whole slot without a zero is cut to at most 127
// bytes, before any character that would not fit whole; its length then
// counts what was kept and the zero.
void CutText(uint8_t* slot, PsfEntry& entry) {
  uint32_t kept = Utf8CutLength(slot, kTextSlotSize, kTextMostKept);
  std::memset(slot + kept, 0, kTextSlotSize - kept);
  entry.dataLength = kept + 1;
}

// A text slot holds at most 127 bytes and a zero; a length that did not
// count the zero is raised to count it.
void PutText(uint8_t* slot, const PsfTables& source, const PsfItem& item, const uint8_t* value,
             uint32_t span, PsfEntry& entry) {
  uint32_t textLength = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value), span));
  std::memcpy(slot, value, span);
  entry.dataMaxLength = kTextSlotSize;
  if (textLength == kTextSlotSize) {
    CutText(slot, entry);
    return;
  }
  if (entry.dataLength == textLength) {
    ++entry.dataLength;
    // The byte behind the slot comes along, as the source lays it out.
    const uint8_t* behind =
        span < kTextSlotSize ? PsfBytesAt(source, item.slotAt + span, 1) : nullptr;
    if (behind != nullptr) slot[span] = *behind;
    slot[textLength] = 0;
  }
  slot[kTextSlotSize - 1] = 0;
  if (entry.dataLength > kTextSlotSize) entry.dataLength = kTextSlotSize;
}

// Keeps one source entry whose key is wanted, if VERSION still fits behind it.
Step Keep(Output& out, const PsfTables& source, const PsfItem& item, const char* key,
          uint32_t keySize) {
  PsfEntry entry = item.entry;
  uint8_t kind = static_cast<uint8_t>(entry.dataFormat >> 8);
  uint32_t room = kind == kKindInteger ? kIntegerSize : kind == kKindText ? kTextSlotSize : 0;
  if (room == 0 || out.dataPosition + room + kIntegerSize > kDataTableSize) {
    PutKey(out, key, keySize);  // stays ahead of VERSION, as the scan ends here
    return Step::kEnd;
  }
  uint32_t span = PsfValueSpan(entry);
  const uint8_t* value = PsfBytesAt(source, item.slotAt, span);  // read, as the key matched

  uint8_t* slot = out.sfo + kDataTableOffset + out.dataPosition;
  if (kind == kKindInteger) {
    std::memcpy(slot, value, kIntegerSize);
    entry.dataLength = kIntegerSize;
    entry.dataMaxLength = kIntegerSize;
  } else {
    PutText(slot, source, item, value, span, entry);
  }
  entry.keyOffset = static_cast<uint16_t>(out.keyPosition);
  entry.dataOffset = out.dataPosition;
  PutKey(out, key, keySize);
  PutEntry(out, entry);
  out.dataPosition += room;
  return Step::kKept;
}

// One source entry: kept when its key is the first PARENTAL_LEVEL or TITLE.
Step Visit(Output& out, const PsfTables& source, const PsfItem& item) {
  if (!out.keptParentalLevel && PsfItemIs(source, item, kParentalLevelKey)) {
    Step step = Keep(out, source, item, kParentalLevelKey, sizeof kParentalLevelKey);
    out.keptParentalLevel = step == Step::kKept;
    return step;
  }
  if (!out.keptTitle && PsfItemIs(source, item, kTitleKey)) {
    Step step = Keep(out, source, item, kTitleKey, sizeof kTitleKey);
    out.keptTitle = step == Step::kKept;
    return step;
  }
  return Step::kSkipped;
}

void PutVersion(Output& out) {
  PsfEntry version{};
  version.keyOffset = static_cast<uint16_t>(out.keyPosition);
  version.dataFormat = kPsfFormatInteger;
  version.dataLength = kIntegerSize;
  version.dataMaxLength = kIntegerSize;
  version.dataOffset = out.dataPosition;
  std::memcpy(out.sfo + kDataTableOffset + out.dataPosition, &kVersionValue, kIntegerSize);
  PutKey(out, kVersionKey, sizeof kVersionKey);
  PutEntry(out, version);
}

}  // namespace

int32_t PsfBuildReduced(int32_t fd, uint8_t* buffer, uint32_t size) {
  if (size > kReducedSfoMaxSource) return 0;
  PsfTables source;
  PsfReadTables(fd, buffer + kSourceTablesAt, size, &source);
  // A PSF that did not come whole would make a PSCM.DAT that stays wrong.
  if (!source.whole || source.header.magic != kPsfMagic) return 0;
  std::memset(buffer, 0, kReducedSfoSize);

  Output out{buffer, 0, 0, 0, 0, 0};
  PsfCursor cursor = PsfWalkStart(source);
  PsfItem item;
  while (PsfNextEntry(source, &cursor, &item))
    if (Visit(out, source, item) == Step::kEnd) break;
  PutVersion(out);

  // Magic and version as read; everything else is the output's own.
  PsfHeader reduced{source.header.magic, source.header.version, kKeyTableOffset, kDataTableOffset,
                    out.entries};
  std::memcpy(buffer, &reduced, sizeof reduced);
  return static_cast<int32_t>(kReducedSfoSize);
}
