// The one 4096-byte work block that the title hash and the metadata writer
// share. A user takes it whole and gives it back; while one holds it, nobody
// else gets it, so two threads never work in it at once.
#pragma once

#include <cstdint>

constexpr uint32_t kScratchBufferSize = 4096;

// The block, allocated by whichever user needs it while it is absent; null
// while absent.
extern uint8_t* ScratchBuffer;

// Takes the block for the caller, allocating it when absent. Null when
// another user holds it (ScratchHeld() is then 1) or no memory is left.
uint8_t* ScratchTake();

// 1 while a user holds the block.
int32_t ScratchHeld();

// Gives the block back. With releaseBlock 1 it is freed and forgotten, so
// that the next user allocates a new one (the writer's complete run).
void ScratchGive(int32_t releaseBlock);
