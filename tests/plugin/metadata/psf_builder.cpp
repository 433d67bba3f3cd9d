// Crafted PSF files for the metadata tests.
#include "psf_builder.h"

namespace metadata_test {
namespace {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kEntrySize = 16;
// The reduced SFO's layout.
constexpr uint32_t kKeyTable = 68;
constexpr uint32_t kDataTable = 100;
// Room for two kept entries and VERSION: 20 + 3 * 16 = 68 to the keys, whose 15 + 6 + 8 = 29 bytes
// are padded to 32 and so end at 100, then 4 + 128 + 4 bytes of data make 236.
constexpr uint32_t kReducedSize = 236;
constexpr uint32_t kIntegerRoom = 4;
constexpr uint32_t kTextRoom = 128;

std::string Half(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>(value >> 8)};
}

}  // namespace

// Lowest byte first: 0x00010000 becomes 00 00 01 00.
std::string Word(uint32_t value) {
  std::string bytes;
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

PsfItem Integer(const std::string& key, uint32_t value) {
  return {key, kInteger, 4, 4, Word(value)};
}

PsfItem Text(const std::string& key, const std::string& text, uint32_t maxLength) {
  // The length counts the terminator, which BuildPsf supplies by padding the slot.
  return {key, kText, static_cast<uint32_t>(text.size() + 1), maxLength, text};
}

std::string BuildPsf(const std::vector<PsfItem>& items, const PsfLayout& layout) {
  std::string index, keys, data;
  for (const PsfItem& item : items) {
    index += Half(static_cast<uint16_t>(keys.size())) + Half(item.format) + Word(item.length) +
             Word(item.maxLength) + Word(static_cast<uint32_t>(data.size()));
    keys += item.key + '\0';
    std::string slot = item.slot;
    // This pads a short slot with zeros but also cuts one longer than its room.
    slot.resize(item.maxLength, '\0');
    data += slot;
  }
  while (keys.size() % 4 != 0) keys.push_back('\0');
  const uint32_t keyTable = kHeaderSize + static_cast<uint32_t>(index.size());
  // A value of zero or more replaces only the header field; the data still follows the keys, so a
  // test can make the two disagree. The entry count works the same way.
  const uint32_t dataTable = layout.dataTableOffset >= 0
                                 ? static_cast<uint32_t>(layout.dataTableOffset)
                                 : keyTable + static_cast<uint32_t>(keys.size());
  const uint32_t count = layout.entryCount >= 0 ? static_cast<uint32_t>(layout.entryCount)
                                                : static_cast<uint32_t>(items.size());
  return Word(layout.magic) + Word(layout.version) + Word(keyTable) + Word(dataTable) +
         Word(count) + index + keys + data;
}

std::string PbpWithOffsets(const uint32_t (&offsets)[8], const std::string& body) {
  // The explicit 4 keeps the leading zero byte. The offsets are written as given, without a check
  // against the body.
  std::string bytes = std::string("\0PBP", 4) + Word(0x00010000);
  for (uint32_t offset : offsets) bytes += Word(offset);
  return bytes + body;
}

std::string ReducedLayout(const std::vector<Kept>& kept, const std::string& strandedKey,
                          uint32_t magic, uint32_t version) {
  std::string index, keys, data;
  auto add = [&](const std::string& key, uint16_t format, uint32_t length, uint32_t room,
                 std::string slot) {
    index += Half(static_cast<uint16_t>(keys.size())) + Half(format);
    index += Word(length) + Word(room) + Word(static_cast<uint32_t>(data.size()));
    keys += key + '\0';
    slot.resize(room, '\0');
    data += slot;
  };
  for (const Kept& k : kept) {
    // The high byte of the format marks text, which gets 128 bytes of room; an integer gets 4.
    const bool text = (k.format >> 8) == 2;
    add(k.key, k.format, k.length, text ? kTextRoom : kIntegerRoom, k.slot);
  }
  // A stranded key has no index entry but takes up room, so VERSION's key offset moves behind it.
  if (!strandedKey.empty()) keys += strandedKey + '\0';
  add("VERSION", kInteger, kIntegerRoom, kIntegerRoom, Word(0x00010000));
  std::string sfo = Word(magic) + Word(version) + Word(kKeyTable) + Word(kDataTable) +
                    Word(static_cast<uint32_t>(kept.size() + 1)) + index;
  // Unused index room is zeroed: one kept entry ends at 20 + 2 * 16 = 52 and is filled up to 68.
  // More than two would be cut off here.
  sfo.resize(kKeyTable, '\0');
  sfo += keys;
  sfo.resize(kDataTable, '\0');
  sfo += data;
  sfo.resize(kReducedSize, '\0');
  return sfo;
}

std::string Kana(size_t count) {
  constexpr uint32_t kFirst = 0x3041, kSyllables = 83;  // U+3041 to U+3093
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t code = kFirst + static_cast<uint32_t>(i % kSyllables);
    // Each character takes three bytes of UTF-8; the first, U+3041, gives E3 81 81.
    text += static_cast<char>(0xE0 | code >> 12);
    text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

std::string ShiftJis(size_t count) {
  std::string text;
  // Two bytes per character, with the second running from 0x9F to 0xEE before it repeats.
  for (size_t i = 0; i < count; ++i) text += std::string("\x82") + static_cast<char>(0x9F + i % 80);
  return text;
}

std::string Pattern(size_t length, uint32_t seed) {
  std::string bytes(length, '\0');
  // The same seed gives the same bytes on each run, and a shorter pattern is the start of a longer
  // one.
  uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  // 0x89 opens the PNG signature, so no pattern starts like a real picture.
  if (!bytes.empty() && bytes[0] == '\x89') bytes[0] = 'x';
  return bytes;
}

}  // namespace metadata_test
