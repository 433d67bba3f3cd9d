// PBP files and PSF tables for tests, laid out as the SDK's tools write them.
#include "pbp_builder.h"

#include <algorithm>

namespace test_support {
namespace {

constexpr uint32_t kPsfMagic = 0x46535000;  // 00 50 53 46
constexpr uint32_t kPsfVersion = 0x00000101;
constexpr uint32_t kPbpMagic = 0x50425000;  // 00 50 42 50
constexpr uint32_t kPbpVersion = 0x00010000;
constexpr uint32_t kTitleSlot = 128;

// Rounds up to the next multiple of 4 and leaves exact multiples alone: 5 gives 8, 8 stays 8 and 0
// stays 0.
uint32_t RoundUp4(size_t n) {
  return static_cast<uint32_t>((n + 3) / 4 * 4);
}

std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  PutWord(bytes, 0, value);
  return bytes;
}

}  // namespace

// Grows the string with zeros when the word would pass its end and never shortens it, so Word and
// BuildPsf can build from short or empty strings.
void PutWord(std::string& bytes, size_t offset, uint32_t value) {
  if (bytes.size() < offset + 4) bytes.resize(offset + 4, '\0');
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

void PutHalf(std::string& bytes, size_t offset, uint16_t value) {
  if (bytes.size() < offset + 2) bytes.resize(offset + 2, '\0');
  bytes[offset] = static_cast<char>(value);
  bytes[offset + 1] = static_cast<char>(value >> 8);
}

uint32_t GetWord(const std::string& bytes, size_t offset) {
  uint32_t value = 0;
  // The cast to uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher
  // bytes, and at() throws std::out_of_range when the string ends too early.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(offset + i));
  return value;
}

PsfField PsfText(const std::string& key, const std::string& text, uint32_t maxLength) {
  PsfField field;
  field.key = key;
  field.format = kPsfText;
  // The closing zero is part of the value and counts in its length: "1.00" takes 5 bytes, so a
  // maxLength of 0 gives it a slot of 8.
  field.value = text + '\0';
  field.maxLength = maxLength != 0 ? maxLength : RoundUp4(field.value.size());
  return field;
}

PsfField PsfInteger(const std::string& key, uint32_t value) {
  return PsfField{key, kPsfInteger, Word(value), 4};
}

std::string BuildPsf(const std::vector<PsfField>& fields) {
  std::string keys;
  std::string index;
  std::string data;
  for (const PsfField& field : fields) {
    std::string entry;
    // Offsets are the table sizes before this field is appended, so the entry must be built first.
    // In SdkParamSfoFields, CATEGORY follows BOOTABLE and gets key offset 9 and data offset 4.
    PutHalf(entry, 0, static_cast<uint16_t>(keys.size()));
    PutHalf(entry, 2, field.format);
    // The used length is capped at the slot, in step with the cut below; a text that is cut loses
    // its closing zero.
    PutWord(entry, 4, static_cast<uint32_t>(std::min<size_t>(field.value.size(), field.maxLength)));
    PutWord(entry, 8, field.maxLength);
    PutWord(entry, 12, static_cast<uint32_t>(data.size()));
    index += entry;
    keys += field.key + '\0';
    std::string slot = field.value.substr(0, field.maxLength);
    slot.resize(field.maxLength, '\0');
    data += slot;
  }
  // Padding waits until every key is in, so no key offset shifts. For the eight SDK fields the key
  // table starts at 20 + 8 * 16 = 148, its 82 bytes become 84, and the data table starts at 232.
  keys.resize(RoundUp4(keys.size()), '\0');
  const uint32_t keyTable = static_cast<uint32_t>(kPsfHeaderBytes + index.size());
  const uint32_t dataTable = keyTable + static_cast<uint32_t>(keys.size());
  std::string psf = Word(kPsfMagic) + Word(kPsfVersion) + Word(keyTable) + Word(dataTable) +
                    Word(static_cast<uint32_t>(fields.size()));
  return psf + index + keys + data;
}

std::vector<PsfField> SdkParamSfoFields(const std::string& title) {
  return {PsfInteger("BOOTABLE", 1),           PsfText("CATEGORY", "MG", 4),
          PsfText("DISC_ID", "UCJS10041", 16), PsfText("DISC_VERSION", "1.00", 8),
          PsfInteger("PARENTAL_LEVEL", 1),     PsfText("PSP_SYSTEM_VER", "1.00", 8),
          PsfInteger("REGION", 0x8000),        PsfText("TITLE", title, kTitleSlot)};
}

std::string SdkParamSfo(const std::string& title) {
  return BuildPsf(SdkParamSfoFields(title));
}

std::string BuildPbp(const PbpSections& s) {
  const std::string* sections[] = {&s.paramSfo, &s.icon0, &s.icon1,   &s.pic0,
                                   &s.pic1,     &s.snd0,  &s.dataPsp, &s.dataPsar};
  std::string header = Word(kPbpMagic) + Word(kPbpVersion);
  std::string body;
  for (const std::string* section : sections) {
    // The offset is taken before the section is appended, so an empty section shares the offset of
    // the one after it. In SdkPbp the 408-byte PARAM.SFO starts at 40, icon0 to dataPsp all start
    // at 448, and dataPsar at 512.
    header += Word(static_cast<uint32_t>(kPbpHeaderBytes + body.size()));
    body += *section;
  }
  return header + body;
}

std::string SdkPbp(const std::string& title) {
  PbpSections sections;
  sections.paramSfo = SdkParamSfo(title);
  // The literal is split because E is a hex digit and would otherwise join the \x7F escape.
  sections.dataPsp = std::string(
                         "\x7F"
                         "ELF",
                         4) +
                     std::string(60, '\0');
  return BuildPbp(sections);
}

}  // namespace test_support
