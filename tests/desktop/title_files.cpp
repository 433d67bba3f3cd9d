// Title files read back for the tests, with nettle's SHA-1.
#include "title_files.h"

#include <nettle/sha1.h>

#include <cstdio>

#include "pbp_builder.h"

namespace desktop_test {
namespace {

constexpr int kPbpSections = 8;
constexpr size_t kTitleSlot = 128;

uint16_t Half(const std::string& bytes, size_t offset) {
  // The low byte comes first: 34 12 reads as 0x1234. Going through uint8_t keeps a byte of 0x80 or
  // more from being sign-extended over the other half.
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes.at(offset)) |
                               static_cast<uint8_t>(bytes.at(offset + 1)) << 8);
}

}  // namespace

std::string PbpSection(const std::string& pbp, int index) {
  const size_t start = test_support::GetWord(pbp, 8 + 4 * index);
  // A section ends where the next one starts: section 1 has its start at byte 12 and its end at
  // 16. The last, 7, has no next offset and runs to the end of the file.
  const size_t end =
      index + 1 < kPbpSections ? test_support::GetWord(pbp, 12 + 4 * index) : pbp.size();
  return start <= end && end <= pbp.size() ? pbp.substr(start, end - start) : std::string();
}

std::string ReadPsfText(const std::string& psf, const std::string& key) {
  const uint32_t keyTable = test_support::GetWord(psf, 8);
  const uint32_t dataTable = test_support::GetWord(psf, 12);
  const uint32_t count = test_support::GetWord(psf, 16);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = test_support::kPsfHeaderBytes + i * test_support::kPsfEntryBytes;
    // The entry's first half-word counts from the key table, and the word at its byte 12 from the
    // data table.
    const std::string name = psf.c_str() + keyTable + Half(psf, entry);
    if (name != key) continue;
    const size_t at = dataTable + test_support::GetWord(psf, entry + 12);
    return std::string(psf.c_str() + at);
  }
  return "";
}

std::string TitleHashFolder(const std::string& title) {
  std::string slot = title;
  // The hash covers all 128 bytes, so a shorter title is padded with zeros and a longer one cut.
  slot.resize(kTitleSlot, '\0');
  uint8_t digest[SHA1_DIGEST_SIZE];
  sha1_ctx context;
  sha1_init(&context);
  sha1_update(&context, slot.size(), reinterpret_cast<const uint8_t*>(slot.data()));
  sha1_digest(&context, sizeof digest, digest);
  // Digest bytes 01 02 03 04 give PS04030201. The cast keeps the top byte's shift out of int's
  // sign bit.
  const uint32_t number =
      digest[0] | digest[1] << 8 | digest[2] << 16 | static_cast<uint32_t>(digest[3]) << 24;
  char folder[16];
  std::snprintf(folder, sizeof folder, "PS%08X", number);
  return folder;
}

}  // namespace desktop_test
