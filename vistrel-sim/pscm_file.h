// A PSCM.DAT (or any PBP container) read on the host for people to look into:
// its header, its eight sections and the entries of its PSF, every offset and
// length checked against the file's own bytes.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vistrel_sim {

constexpr int kPbpSectionCount = 8;
constexpr int kSectionParamSfo = 0;
constexpr int kSectionIcon0 = 1;
constexpr int kSectionPic1 = 4;

// The file is not what it claims to be; the message says where, in one line.
class PscmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PbpSection {
  const char* name = "";
  uint32_t offset = 0;
  uint32_t length = 0;
};

struct PsfEntryView {
  std::string key;
  uint16_t format = 0;
  uint32_t length = 0;
  uint32_t maxLength = 0;
  uint32_t dataOffset = 0;
  std::string data;  // the value's bytes, data length of them
};

struct PscmContents {
  uint64_t fileSize = 0;
  uint32_t magic = 0;
  uint32_t version = 0;
  std::array<PbpSection, kPbpSectionCount> sections{};
  uint32_t psfMagic = 0;
  uint32_t psfVersion = 0;
  uint32_t keyTableOffset = 0;
  uint32_t dataTableOffset = 0;
  std::vector<PsfEntryView> entries;
  std::string icon0;
  std::string pic1;
};

// A host file's bytes; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& file);

// Reads the whole file's bytes; throws PscmError when they are damaged.
PscmContents ReadPscm(const std::string& bytes);

// The value of an entry as a person reads it: a number for an integer, the
// quoted text up to its zero for a text, hexadecimal bytes otherwise.
std::string ShowValue(const PsfEntryView& entry);

// Text from a file as a terminal may show it: non-printing characters and
// the bytes that are not UTF-8 as \xNN, a backslash (and each character of
// alsoEscaped) behind a backslash.
std::string ShowText(const std::string& text, const char* alsoEscaped = "");

// True for the UTF-8 character of character bytes at bytes when it prints
// nothing of its own: C0 and C1 controls, DEL, Unicode's format characters
// and bidirectional controls. ShowText and the gallery write its bytes as \xNN.
bool IsNonPrinting(const uint8_t* bytes, size_t character);

// The four bytes of a magic word as the file holds them: "00 50 53 46".
std::string MagicBytes(uint32_t magic);

// "PNG 144 x 80" for a PNG, "not a PNG" otherwise, "" for no bytes.
std::string DescribePicture(const std::string& bytes);

}  // namespace vistrel_sim
