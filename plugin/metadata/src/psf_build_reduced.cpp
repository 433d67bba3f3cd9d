// The reduced SFO builder: walks a title's PSF, read into the work block behind
// the output area, and keeps the first PARENTAL_LEVEL and the first TITLE,
// then VERSION, in the 236-byte layout. Nothing is written past those bytes.
#include <cstddef>
#include <cstring>

#include "metadata/pbp_psf.h"
#include "metadata/reduced_sfo.h"
#include "platform/io.h"

namespace {

constexpr uint32_t kIndexOffset = kPsfHeaderSize;
constexpr uint32_t kKeyTableOffset = 68;
constexpr uint32_t kDataTableOffset = 100;
constexpr uint32_t kDataTableSize = kReducedSfoSize - kDataTableOffset;
// The source's tables (from its PSF offset 20 on) stand behind the output.
constexpr uint32_t kSourceTablesAt = kReducedSfoSize;
constexpr uint32_t kIntegerSize = 4;
constexpr uint32_t kTextSlotSize = 128;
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

// The source's tables as read: only the bytes the read delivered count.
struct SourceTables {
  const uint8_t* bytes;  // PSF offset 20 on
  uint64_t length;

  // The n bytes at PSF offset at, or null when any of them was not read.
  const uint8_t* At(uint64_t at, uint64_t n) const {
    if (at < kIndexOffset) return nullptr;
    uint64_t from = at - kIndexOffset;
    if (from > length || n > length - from) return nullptr;
    return bytes + from;
  }

  bool KeyIs(uint64_t at, const char* key, uint32_t keySize) const {
    const uint8_t* text = At(at, keySize);
    return text != nullptr && std::memcmp(text, key, keySize) == 0;
  }
};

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

// A text slot holds at most 127 characters and a zero; a length that did not
// count the zero is raised to count it.
void PutText(uint8_t* slot, const SourceTables& source, uint64_t at, const uint8_t* value,
             uint32_t span, PsfEntry& entry) {
  uint32_t textLength = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(value), span));
  bool raised = entry.dataLength == textLength;
  std::memcpy(slot, value, span);
  if (raised) {
    ++entry.dataLength;
    // The byte behind the slot comes along, as the source lays it out.
    const uint8_t* behind = span < kTextSlotSize ? source.At(at + span, 1) : nullptr;
    if (behind != nullptr) slot[span] = *behind;
    if (textLength < kTextSlotSize) slot[textLength] = 0;
  }
  slot[kTextSlotSize - 1] = 0;
  if (entry.dataLength > kTextSlotSize) entry.dataLength = kTextSlotSize;
  entry.dataMaxLength = kTextSlotSize;
}

// Keeps one source entry whose key is wanted, if its value can be taken and
// VERSION still fits behind it.
Step Keep(Output& out, const SourceTables& source, PsfEntry entry, uint64_t slotAt, const char* key,
          uint32_t keySize) {
  uint8_t kind = static_cast<uint8_t>(entry.dataFormat >> 8);
  uint32_t room = kind == kKindInteger ? kIntegerSize : kind == kKindText ? kTextSlotSize : 0;
  if (room == 0 || out.dataPosition + room + kIntegerSize > kDataTableSize) {
    PutKey(out, key, keySize);  // stays ahead of VERSION, as the scan ends here
    return Step::kEnd;
  }
  uint32_t span = room;
  if (kind == kKindText && entry.dataMaxLength < span) span = entry.dataMaxLength;
  const uint8_t* value = source.At(slotAt, span);
  if (value == nullptr) return Step::kSkipped;

  uint8_t* slot = out.sfo + kDataTableOffset + out.dataPosition;
  if (kind == kKindInteger) {
    std::memcpy(slot, value, kIntegerSize);
    entry.dataLength = kIntegerSize;
    entry.dataMaxLength = kIntegerSize;
  } else {
    PutText(slot, source, slotAt, value, span, entry);
  }
  entry.keyOffset = static_cast<uint16_t>(out.keyPosition);
  entry.dataOffset = out.dataPosition;
  PutKey(out, key, keySize);
  PutEntry(out, entry);
  out.dataPosition += room;
  return Step::kKept;
}

// One source entry: kept when its key is the first PARENTAL_LEVEL or TITLE.
Step Visit(Output& out, const SourceTables& source, const PsfEntry& entry, uint64_t keyAt,
           uint64_t slotAt) {
  if (!out.keptParentalLevel && source.KeyIs(keyAt, kParentalLevelKey, sizeof kParentalLevelKey)) {
    Step step = Keep(out, source, entry, slotAt, kParentalLevelKey, sizeof kParentalLevelKey);
    out.keptParentalLevel = step == Step::kKept;
    return step;
  }
  if (!out.keptTitle && source.KeyIs(keyAt, kTitleKey, sizeof kTitleKey)) {
    Step step = Keep(out, source, entry, slotAt, kTitleKey, sizeof kTitleKey);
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

// Reads into a zeroed area, so that bytes the read does not deliver are zero.
uint32_t ReadZeroed(int32_t fd, uint8_t* into, uint32_t length) {
  std::memset(into, 0, length);
  int32_t got = sceIoRead(fd, into, length);
  return got > 0 ? static_cast<uint32_t>(got) : 0;
}

}  // namespace

int32_t PsfBuildReduced(int32_t fd, uint8_t* buffer, uint32_t size) {
  if (size > kReducedSfoMaxSource) return 0;
  ReadZeroed(fd, buffer, kPsfHeaderSize);
  SourceTables source{buffer + kSourceTablesAt, ReadZeroed(fd, buffer + kSourceTablesAt, size)};
  PsfHeader header;
  std::memcpy(&header, buffer, sizeof header);
  // Magic and version stay as read; everything else is the output's own.
  std::memset(buffer + offsetof(PsfHeader, keyTableOffset), 0,
              kReducedSfoSize - offsetof(PsfHeader, keyTableOffset));

  Output out{buffer, 0, 0, 0, 0, 0};
  uint64_t keyTableAt = kIndexOffset + uint64_t{kPsfEntrySize} * header.entryCount;
  uint64_t slotAt = header.dataTableOffset;
  for (uint64_t i = 0; i < header.entryCount; ++i) {
    const uint8_t* record = source.At(kIndexOffset + i * kPsfEntrySize, kPsfEntrySize);
    if (record == nullptr) break;  // so is every later one
    PsfEntry entry;
    std::memcpy(&entry, record, sizeof entry);
    if (Visit(out, source, entry, keyTableAt + entry.keyOffset, slotAt) == Step::kEnd) break;
    slotAt += entry.dataMaxLength;
  }
  PutVersion(out);

  PsfHeader reduced{header.magic, header.version, kKeyTableOffset, kDataTableOffset, out.entries};
  std::memcpy(buffer, &reduced, sizeof reduced);
  return static_cast<int32_t>(kReducedSfoSize);
}
