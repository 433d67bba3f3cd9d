// The identification step and the disc identifier. UMD_DATA.BIN comes from
// whatever disc or image is inserted and its identifier becomes a folder
// name, so only letters, digits, "-" and "_" are kept; anything else turns
// into "_", and no identifier can name another folder.
#include "storage/game_identification.h"

#include <cstring>

#include "platform/io.h"
#include "storage/launch_state.h"
#include "storage/shot_folder.h"

char GameId[kGameIdSize];

namespace {

constexpr const char* kUmdDataPath = "disc0:/UMD_DATA.BIN";
constexpr uint32_t kUmdIdBytes = 10;
constexpr uint32_t kDashIndex = 4;

bool SafeInFolderName(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The bytes read as text, cut at the first zero, without the dash of
// ABCD-12345.
void IdentifierFromBytes(const char* bytes, uint32_t count, char* id) {
  uint32_t length = 0;
  while (length < count && bytes[length] != '\0') {
    id[length] = bytes[length];
    ++length;
  }
  if (length > kDashIndex && id[kDashIndex] == '-') {
    std::memmove(id + kDashIndex, id + kDashIndex + 1, length - kDashIndex);
    --length;
  }
  for (uint32_t i = 0; i < length; ++i)
    if (!SafeInFolderName(id[i])) id[i] = '_';
}

}  // namespace

int32_t ReadUmdGameId(char* gameId) {
  int32_t fd = sceIoOpen(kUmdDataPath, kIoReadOnly, kIoAccessMode);
  if (fd < 0) return 0;
  char bytes[kUmdIdBytes] = {};
  int32_t read = sceIoRead(fd, bytes, kUmdIdBytes);
  sceIoClose(fd);
  char id[kGameIdSize] = {};
  IdentifierFromBytes(bytes, read > 0 ? static_cast<uint32_t>(read) : 0, id);
  std::memcpy(gameId, id, kGameIdSize);
  return 1;
}

void IdentifyPendingTitle() {
  if (DiscIdPending) {
    // Until the disc opens (a loader's menu runs before it mounts the
    // image), every poll with a button held tries again.
    if (!ReadUmdGameId(GameId)) return;
    LaunchPath[0] = '\0';
    DiscIdPending = 0;
    ShotFolderBuilt = 0;
  } else if (EbootIdPending) {
    GameId[0] = '\0';
    EbootIdPending = 0;
  }
}
