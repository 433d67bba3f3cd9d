// The title-hash identifier: SHA-1 over the 128 bytes of the PBP's TITLE
// slot, its first four bytes read little-endian after "PS". The work block
// is the shared ScratchBuffer; while a metadata writer holds it, the hash
// works in a block of its own, so the two never share one.
#include <cstdio>
#include <cstring>

#include "base/partition_blocks.h"
#include "base/scratch_buffer.h"
#include "metadata/pbp_psf.h"
#include "metadata/psf_find_title.h"
#include "platform/io.h"
#include "platform/utils.h"
#include "storage/game_identification.h"
#include "storage/launch_state.h"

namespace {

constexpr int32_t kTitleValueSize = 128;
constexpr const char* kTitleHashFormat = "PS%08X";
constexpr uint32_t kHashTextSize = 16;

struct WorkBlock {
  uint8_t* bytes;
  int32_t own;  // 1: freed after use; 0: the shared block, given back kept
};

WorkBlock TakeWorkBlock() {
  uint8_t* shared = ScratchTake();
  if (shared != nullptr) return {shared, 0};
  if (!ScratchHeld()) return {nullptr, 0};  // no memory for it
  return {static_cast<uint8_t*>(BlockAlloc(kScratchBufferSize)), 1};
}

void GiveWorkBlock(const WorkBlock& block) {
  if (block.own)
    BlockFree(block.bytes);
  else
    ScratchGive(0);  // the title hash leaves the shared block allocated
}

void WriteHashId(const uint8_t* title, uint8_t* work, char* out, uint32_t length) {
  uint8_t digest[kSha1DigestSize];
  sceKernelUtilsSha1Digest(title, kTitleValueSize, digest);
  uint32_t number = static_cast<uint32_t>(digest[0]) | static_cast<uint32_t>(digest[1]) << 8 |
                    static_cast<uint32_t>(digest[2]) << 16 | static_cast<uint32_t>(digest[3]) << 24;
  char* text = reinterpret_cast<char*>(work);
  std::snprintf(text, kHashTextSize, kTitleHashFormat, static_cast<unsigned>(number));
  if (length == 0) return;
  std::strncpy(out, text, length - 1);
  out[length - 1] = '\0';
}

int32_t HashTitleOf(const char* path, uint8_t* work, char* out, uint32_t length) {
  int32_t fd = sceIoOpen(path, kIoReadOnly, kIoAccessMode);
  if (fd < 0) return 0;
  int32_t found = 0;
  uint8_t title[kTitleValueSize];
  PbpHeader header;
  // The PSF is taken to begin right behind the header, where the read left off.
  if (PbpReadHeader(fd, &header)) {
    int32_t size = static_cast<int32_t>(header.icon0Offset - header.paramSfoOffset);
    found = PsfFindTitle(fd, work, size, title, kTitleValueSize);
  }
  if (found == kTitleValueSize) WriteHashId(title, work, out, length);
  sceIoClose(fd);
  return found;
}

}  // namespace

int32_t TitleHashId(const char* path, char* out, uint32_t length) {
  WorkBlock block = TakeWorkBlock();
  if (block.bytes == nullptr) return 0;
  int32_t result = HashTitleOf(path, block.bytes, out, length);
  GiveWorkBlock(block);
  return result;
}

int32_t LaunchTitleHashId(char* dest) {
  if (LaunchPath[0] == '\0') return 0;
  char text[kHashTextSize];
  if (!TitleHashId(LaunchPath, text, kGameIdSize)) return 0;
  std::memcpy(dest, text, std::strlen(text) + 1);
  return 1;
}
