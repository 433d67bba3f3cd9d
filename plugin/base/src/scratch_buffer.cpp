// The shared work block and its one holder. Taking is a test and a set with
// no kernel call between them, so on the one processor no other thread can
// slip in; the holder is marked before the allocation, which is a kernel call.
#include "base/scratch_buffer.h"

#include "base/partition_blocks.h"

uint8_t* ScratchBuffer = nullptr;

namespace {
int32_t Held = 0;
}  // namespace

uint8_t* ScratchTake() {
  if (Held) return nullptr;
  Held = 1;
  if (ScratchBuffer == nullptr)
    ScratchBuffer = static_cast<uint8_t*>(BlockAlloc(kScratchBufferSize));
  if (ScratchBuffer == nullptr) Held = 0;
  return ScratchBuffer;
}

int32_t ScratchHeld() {
  return Held;
}

void ScratchGive(int32_t releaseBlock) {
  if (releaseBlock && ScratchBuffer != nullptr) {
    BlockFree(ScratchBuffer);
    ScratchBuffer = nullptr;
  }
  Held = 0;
}
