// Crafted PSF files for the metadata tests: laid out by the reading rules
// (index, keys right behind it, slots in index order), with every field open
// to be set wrong on purpose, a data length apart from the slot's bytes among
// them. PBP files come from the shared builder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pbp_builder.h"

namespace metadata_test {

constexpr uint16_t kInteger = 0x0404;
constexpr uint16_t kText = 0x0204;

// One entry; slot is the value's bytes, zero-padded or cut to maxLength.
struct PsfItem {
  std::string key;
  uint16_t format = kText;
  uint32_t length = 0;
  uint32_t maxLength = 0;
  std::string slot;
};

PsfItem Integer(const std::string& key, uint32_t value);
// A text whose length counts its zero, in a slot of maxLength bytes.
PsfItem Text(const std::string& key, const std::string& text, uint32_t maxLength = 128);

struct PsfLayout {
  uint32_t magic = 0x46535000;
  uint32_t version = 0x101;
  // Unset fields follow the rules: data table right behind the keys (padded
  // to four bytes), entry count of the items.
  int64_t dataTableOffset = -1;
  int64_t entryCount = -1;
};

std::string BuildPsf(const std::vector<PsfItem>& items, const PsfLayout& layout = {});

using test_support::BuildPbp;
using test_support::PbpSections;

// A PBP whose header holds the offsets given, followed by body.
std::string PbpWithOffsets(const uint32_t (&offsets)[8], const std::string& body);

constexpr uint32_t kPsfMagic = 0x46535000;

// One entry of an expected reduced SFO; integers take 4 bytes, texts 128.
struct Kept {
  std::string key;
  uint16_t format;
  uint32_t length;
  std::string slot;  // zero-padded to its room
};

// The 236 bytes of a reduced SFO as the layout gives them: the entries, a key
// left ahead of VERSION by a scan that ended at it, then VERSION.
std::string ReducedLayout(const std::vector<Kept>& kept, const std::string& strandedKey = "",
                          uint32_t magic = kPsfMagic, uint32_t version = 0x101);

// A little-endian word, as the files hold them.
std::string Word(uint32_t value);
// The word at an offset.
inline uint32_t WordAt(const std::string& bytes, size_t at) {
  return test_support::GetWord(bytes, at);
}

// count hiragana in UTF-8, three bytes each, cycling through the syllabary:
// the stuff of a long Japanese title.
std::string Kana(size_t count);
// count Shift-JIS characters of two bytes each: a title that is not UTF-8.
std::string ShiftJis(size_t count);

// Bytes that no two calls with different seeds share and no PNG begins with.
std::string Pattern(size_t length, uint32_t seed);

}  // namespace metadata_test
