// PBP files and PSF tables (PARAM.SFO) laid out as the SDK's tools write
// them, for tests and fuzz seeds; words little-endian, bytes in std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

constexpr uint16_t kPsfText = 0x0204;
constexpr uint16_t kPsfInteger = 0x0404;

// One key of a PSF and its slot in the data table.
struct PsfField {
  std::string key;
  uint16_t format = kPsfText;
  std::string value;       // the bytes in use: a text with its zero, or a 4-byte integer
  uint32_t maxLength = 0;  // the slot's size; a value longer than it is cut
};

// A text value; maxLength 0 gives the text and its zero rounded up to 4 bytes.
PsfField PsfText(const std::string& key, const std::string& text, uint32_t maxLength = 0);
PsfField PsfInteger(const std::string& key, uint32_t value);

// The header, the index, the key table padded to 4 bytes, then the slots in
// index order; every offset in the header and the index is the true one.
std::string BuildPsf(const std::vector<PsfField>& fields);

// The keys of a homebrew title's PARAM.SFO as the SDK writes them, in
// alphabetical order, TITLE last with a slot of 128 bytes.
std::vector<PsfField> SdkParamSfoFields(const std::string& title);
std::string SdkParamSfo(const std::string& title);

struct PbpSections {
  std::string paramSfo, icon0, icon1, pic0, pic1, snd0, dataPsp, dataPsar;
};

// The 40-byte header (magic, version 0x00010000, eight offsets), then the
// sections in header order.
std::string BuildPbp(const PbpSections& sections);
// A PBP whose PARAM.SFO is SdkParamSfo(title), with a small executable.
std::string SdkPbp(const std::string& title);

// Little-endian words in a byte string, for tests that bend a layout.
void PutWord(std::string& bytes, size_t offset, uint32_t value);
void PutHalf(std::string& bytes, size_t offset, uint16_t value);
uint32_t GetWord(const std::string& bytes, size_t offset);

// Where the header and the index put things, read back from a PSF.
constexpr size_t kPsfHeaderBytes = 20;
constexpr size_t kPsfEntryBytes = 16;
constexpr size_t kPbpHeaderBytes = 40;

}  // namespace test_support
