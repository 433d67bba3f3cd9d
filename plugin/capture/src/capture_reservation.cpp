// The quick capture's memory: two partition blocks, the frame's copy and the
// encoder's arena, taken before anything else and given back together. The
// encoder's blocks are carved from the arena upward, each behind a header
// that says where its room begins, so that the newest can give its room back.
#include "capture/capture_reservation.h"

#include "base/partition_blocks.h"

namespace {

constexpr uint32_t kArenaAlignment = 8;

struct ArenaHeader {
  uint32_t start;  // the arena's top before this block
  uint32_t end;    // the top after it
};
constexpr uint32_t kArenaHeaderSize = sizeof(ArenaHeader);
static_assert(kArenaHeaderSize % kArenaAlignment == 0, "blocks stay aligned");

struct Reservation {
  uint8_t* frame;
  uint8_t* arena;
  uint32_t top;  // bytes of the arena in use, from its start
};

Reservation Held = {nullptr, nullptr, 0};

bool InArena(const void* address) {
  const uint8_t* at = static_cast<const uint8_t*>(address);
  return Held.arena != nullptr && at >= Held.arena + kArenaHeaderSize &&
         at < Held.arena + kEncoderArenaBytes;
}

void* ArenaAlloc(uint32_t size) {
  uint32_t room = kEncoderArenaBytes - Held.top;
  // Checked before rounding, so that no size near 2^32 wraps; room is a
  // multiple of the alignment, so the rounded size fits too.
  if (room < kArenaHeaderSize || size > room - kArenaHeaderSize) return nullptr;
  uint32_t rounded = (size + kArenaAlignment - 1) & ~(kArenaAlignment - 1);
  ArenaHeader* header = reinterpret_cast<ArenaHeader*>(Held.arena + Held.top);
  header->start = Held.top;
  header->end = Held.top + kArenaHeaderSize + rounded;
  Held.top = header->end;
  return header + 1;
}

}  // namespace

int32_t ReserveCapture(uint32_t copyBytes) {
  Held.frame = static_cast<uint8_t*>(BlockAllocApart(copyBytes));
  Held.arena =
      Held.frame != nullptr ? static_cast<uint8_t*>(BlockAllocApart(kEncoderArenaBytes)) : nullptr;
  Held.top = 0;
  if (Held.arena != nullptr) return 1;
  ReleaseCapture();
  return 0;
}

void ReleaseCapture() {
  BlockFree(Held.arena);
  BlockFree(Held.frame);
  Held = Reservation{nullptr, nullptr, 0};
}

uint8_t* ReservedFrame() {
  return Held.frame;
}

void* ReservedAlloc(uint32_t size) {
  if (Held.arena == nullptr) return nullptr;
  void* block = ArenaAlloc(size);
  // The copy is had: a block the arena cannot serve is no reason to lose it.
  return block != nullptr ? block : BlockAllocApart(size);
}

void ReservedFree(void* address) {
  if (!InArena(address)) {
    BlockFree(address);  // one taken apart when the arena had no room
    return;
  }
  const ArenaHeader* header = static_cast<const ArenaHeader*>(address) - 1;
  if (header->end == Held.top) Held.top = header->start;
}
