// Reading a PBP container and its PSF on the host. The PSF is read as a
// viewer reads one, by its header's table offsets and each entry's data
// offset, so what the file declares is what is shown.
#include "pscm_file.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base/utf8_text.h"

namespace vistrel_sim {
namespace {

// Turns a container's bytes into a PscmContents, or throws PscmError at the first offset or length
// that does not fit. ReadPscm checks the header's size and magic, ReadSections settles the bounds
// that SectionBytes cuts by, and ReadPsf reads the entries from the PARAM.SFO section's copy.
// Sizes are checked before the raw readers run, because Word, Half and BigEndianWord check nothing
// themselves. The Show and Describe functions make printable text of the results.
constexpr uint32_t kPbpMagic = 0x50425000;
constexpr uint32_t kPbpHeaderSize = 40;
constexpr uint32_t kPsfHeaderSize = 20;
constexpr uint32_t kPsfEntrySize = 16;
constexpr uint32_t kFirstOffsetField = 8;
constexpr uint8_t kKindInteger = 4;
constexpr uint8_t kKindText = 2;
// In the order of the header's offset fields, so the kSection constants index both this table and
// the sections array.
constexpr const char* kSectionNames[kPbpSectionCount] = {
    "PARAM.SFO", "ICON0", "ICON1", "PIC0", "PIC1", "SND0", "DATA.PSP", "DATA.PSAR"};
constexpr const char kPngSignature[] = "\x89PNG\r\n\x1a\n";
constexpr size_t kPngSignatureSize = 8;
constexpr size_t kPngWidthAt = 16;
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kDelete = 0x7F;  // in the IHDR chunk, right behind the signature
constexpr uint8_t kC1Lead = 0xC2;  // U+0080 to U+009F are C2 80 to C2 9F
constexpr uint8_t kC1Last = 0x9F;

// Little-endian, as PBP and PSF store their numbers. The caller must have checked that at + 3 lies
// inside bytes. The cast to uint8_t keeps a byte of 0x80 or more from sign-extending over the
// higher bits.
uint32_t Word(const std::string& bytes, uint64_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

uint16_t Half(const std::string& bytes, uint64_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1])
                                                                     << 8);
}

// PNG stores its numbers high byte first, unlike the PBP and PSF fields: 00 00 00 90 gives 144.
uint32_t BigEndianWord(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

std::string HexBytes(const std::string& bytes) {
  std::string text;
  char pair[4];
  for (char byte : bytes) {
    // Room for a space, two digits and the zero. Without the cast a negative char would widen to
    // eight digits.
    std::snprintf(pair, sizeof pair, text.empty() ? "%02X" : " %02X", static_cast<uint8_t>(byte));
    text += pair;
  }
  return text;
}

std::string Escaped(uint8_t byte) {
  char escaped[8];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  return escaped;
}

// Code points that show nothing or change how the text around them shows:
// the format characters, bidirectional controls and separators of Unicode.
struct CodeRange {
  // Both ends belong to the range.
  uint32_t first, last;
};
constexpr CodeRange kInvisible[] = {
    {0x00AD, 0x00AD}, {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB},
};

// character is the sequence's length, 1 to 4, and picks the mask that strips the length bits from
// the lead byte. C2 AD gives 0x02, then 0x02 << 6 | 0x2D = 0xAD, the soft hyphen.
uint32_t CodePoint(const uint8_t* bytes, size_t character) {
  constexpr uint8_t kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  uint32_t code = bytes[0] & kLeadBits[character];
  for (size_t i = 1; i < character; ++i) code = code << 6 | (bytes[i] & 0x3F);
  return code;
}

}  // namespace

bool IsNonPrinting(const uint8_t* bytes, size_t character) {
  if (character == 1) return bytes[0] < kFirstPrintable || bytes[0] == kDelete;
  if (character == 2 && bytes[0] == kC1Lead && bytes[1] <= kC1Last) return true;
  const uint32_t code = CodePoint(bytes, character);
  for (const CodeRange& r : kInvisible)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

namespace {

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Needs the 40 header bytes that ReadPscm has checked: the last offset field ends at byte 40.
// Offsets may repeat but never fall, so offsets 40, 340, 340 give a first section of 300 bytes and
// an empty second one.
void ReadSections(const std::string& bytes, PscmContents& c) {
  uint32_t previous = kPbpHeaderSize;
  const char* previousName = "header";
  for (int i = 0; i < kPbpSectionCount; ++i) {
    const uint32_t offset = Word(bytes, kFirstOffsetField + 4 * i);
    if (offset < previous) {
      throw PscmError(std::string("the ") + kSectionNames[i] + " offset " + std::to_string(offset) +
                      " lies before the end of the " + previousName + " (" +
                      std::to_string(previous) + ")");
    }
    if (offset > c.fileSize) {
      throw PscmError(std::string("the ") + kSectionNames[i] + " offset " + std::to_string(offset) +
                      " lies past the end of the file (" + std::to_string(c.fileSize) + " bytes)");
    }
    c.sections[i].name = kSectionNames[i];
    c.sections[i].offset = offset;
    previous = offset;
    previousName = kSectionNames[i];
  }
  // A section ends where the next begins, the last at the end of the file. This waits until every
  // offset has passed the checks above, so no subtraction can go below zero.
  for (int i = 0; i < kPbpSectionCount; ++i) {
    const uint64_t end = i + 1 < kPbpSectionCount ? c.sections[i + 1].offset : c.fileSize;
    c.sections[i].length = static_cast<uint32_t>(end - c.sections[i].offset);
  }
}

// The key at at, ending in its zero inside the PSF.
std::string KeyAt(const std::string& psf, uint64_t at, size_t entry) {
  const std::string where = "entry " + std::to_string(entry) + "'s key";
  if (at >= psf.size()) throw PscmError(where + " lies past the end of the PARAM.SFO section");
  // The search starts at the key and stops at the section's end, so an unterminated last key is
  // refused. A zero right at the offset gives an empty key.
  const size_t zero = psf.find('\0', at);
  if (zero == std::string::npos)
    throw PscmError(where + " has no terminating zero in the PARAM.SFO section");
  return psf.substr(at, zero - at);
}

PsfEntryView EntryAt(const std::string& psf, const PscmContents& c, size_t i) {
  // ReadPsf has bounded the entry count, so the whole 16-byte record lies inside psf. Entry 2
  // starts at 20 + 16 * 2 = 52.
  const uint64_t record = kPsfHeaderSize + uint64_t{kPsfEntrySize} * i;
  PsfEntryView entry;
  entry.format = Half(psf, record + 2);
  entry.length = Word(psf, record + 4);
  entry.maxLength = Word(psf, record + 8);
  entry.dataOffset = Word(psf, record + 12);
  entry.key = KeyAt(psf, uint64_t{c.keyTableOffset} + Half(psf, record), i);
  // Added in 64 bits, since two 32-bit offsets could wrap round to a small, valid-looking one.
  const uint64_t data = uint64_t{c.dataTableOffset} + entry.dataOffset;
  // The first test keeps the subtraction in the second from wrapping. An empty value right at the
  // section's end passes.
  if (data > psf.size() || entry.length > psf.size() - data) {
    throw PscmError("entry " + std::to_string(i) + " (" + entry.key + ", " +
                    std::to_string(entry.length) + " bytes at data offset " +
                    std::to_string(entry.dataOffset) +
                    ") runs past the end of the PARAM.SFO section");
  }
  entry.data = psf.substr(data, entry.length);
  return entry;
}

void ReadPsf(const std::string& psf, PscmContents& c) {
  if (psf.size() < kPsfHeaderSize) {
    throw PscmError("the PARAM.SFO section holds " + std::to_string(psf.size()) +
                    " bytes, fewer than a PSF header's 20");
  }
  // The magic is shown, not judged: the reduced SFO keeps its source's.
  c.psfMagic = Word(psf, 0);
  c.psfVersion = Word(psf, 4);
  c.keyTableOffset = Word(psf, 8);
  c.dataTableOffset = Word(psf, 12);
  const uint32_t count = Word(psf, 16);
  // Dividing the space left avoids multiplying a count taken from the file, which could overflow.
  // A section of 52 bytes allows (52 - 20) / 16 = 2 entries. The size check above keeps the
  // subtraction from wrapping.
  if (count > (psf.size() - kPsfHeaderSize) / kPsfEntrySize) {
    throw PscmError("the PSF claims " + std::to_string(count) + " entries; its " +
                    std::to_string(psf.size()) + " bytes hold at most " +
                    std::to_string((psf.size() - kPsfHeaderSize) / kPsfEntrySize));
  }
  // EntryAt takes both table offsets from c, so they must be filled in before this loop.
  for (uint32_t i = 0; i < count; ++i) c.entries.push_back(EntryAt(psf, c, i));
}

std::string SectionBytes(const std::string& bytes, const PbpSection& section) {
  return bytes.substr(section.offset, section.length);
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::filesystem::path& file) {
  std::error_code error;
  // The error_code form reports a missing path as false instead of throwing, and a folder is
  // turned away before it is opened.
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

PscmContents ReadPscm(const std::string& bytes) {
  PscmContents c;
  c.fileSize = bytes.size();
  if (bytes.size() < kPbpHeaderSize) {
    throw PscmError("the file holds " + std::to_string(bytes.size()) +
                    " bytes, fewer than a PBP header's 40");
  }
  c.magic = Word(bytes, 0);
  if (c.magic != kPbpMagic)
    throw PscmError("no PBP container: the file begins " + HexBytes(bytes.substr(0, 4)));
  c.version = Word(bytes, 4);
  ReadSections(bytes, c);
  ReadPsf(SectionBytes(bytes, c.sections[kSectionParamSfo]), c);
  c.icon0 = SectionBytes(bytes, c.sections[kSectionIcon0]);
  c.pic1 = SectionBytes(bytes, c.sections[kSectionPic1]);
  return c;
}

std::string ShowValue(const PsfEntryView& entry) {
  // The format's high byte holds the kind: 0x0204 is a text, 0x0404 an integer.
  const uint8_t kind = static_cast<uint8_t>(entry.format >> 8);
  // Word needs four bytes, so an integer of another length is shown as hexadecimal bytes instead.
  if (kind == kKindInteger && entry.data.size() == 4) {
    const uint32_t value = Word(entry.data, 0);
    return std::to_string(value) + " (" + Hex32(value) + ")";
  }
  if (kind != kKindText) return "bytes " + HexBytes(entry.data);
  // Without a zero, find gives npos and the whole value is shown.
  const std::string text = entry.data.substr(0, entry.data.find('\0'));
  return "\"" + ShowText(text, "\"") + "\"";
}

std::string ShowText(const std::string& text, const char* alsoEscaped) {
  std::string shown;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    const size_t left = text.size() - at;
    size_t character = Utf8CharLength(bytes + at, static_cast<uint32_t>(left));
    if (character > left) character = 0;  // cut off by the end of the text
    // strchr also matches the terminating zero of alsoEscaped, so a zero byte is kept out of this
    // test and becomes \x00 below.
    if (c == '\\' || (c != '\0' && std::strchr(alsoEscaped, c) != nullptr)) {
      shown += '\\';
      shown += c;
      ++at;
    } else if (character == 0 || IsNonPrinting(bytes + at, character)) {
      // A control whole, or the one byte that begins no UTF-8 character.
      const size_t escaped = character == 0 ? 1 : character;
      // Every byte of the character is written out: U+200B becomes \xE2\x80\x8B.
      for (size_t i = 0; i < escaped; ++i) shown += Escaped(bytes[at + i]);
      at += escaped;
    } else {
      shown.append(text, at, character);
      at += character;
    }
  }
  return shown;
}

std::string MagicBytes(uint32_t magic) {
  std::string bytes;
  // Undoes Word by sending the low byte first, so 0x46535000 gives 00 50 53 46.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(magic >> (8 * i)));
  return HexBytes(bytes);
}

std::string DescribePicture(const std::string& bytes) {
  if (bytes.empty()) return "";
  // 24 bytes reach the end of the height, so both reads below stay inside. Only the signature and
  // this length are tested, not the rest of the picture.
  if (bytes.size() < kPngWidthAt + 8 || bytes.compare(0, kPngSignatureSize, kPngSignature) != 0)
    return "not a PNG";
  return "PNG " + std::to_string(BigEndianWord(bytes, kPngWidthAt)) + " x " +
         std::to_string(BigEndianWord(bytes, kPngWidthAt + 4));
}

}  // namespace vistrel_sim
