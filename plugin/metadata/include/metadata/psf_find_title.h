// The one key lookup of a PSF read from an open file: the raw TITLE value,
// which names the folder of a title started from its own PBP.
#pragma once

#include <cstdint>

#include "base/scratch_buffer.h"
#include "metadata/pbp_psf.h"

// The largest PSF length accepted: its 20-byte header and the bytes behind it
// fill the 4096-byte work buffer.
constexpr int32_t kPsfMaxSize = static_cast<int32_t>(kScratchBufferSize - kPsfHeaderSize);

// Reads the PSF at the handle's position (size bytes, 0 to kPsfMaxSize) into
// buffer (kScratchBufferSize bytes) and copies maxlen bytes from the start of
// the first TITLE slot into dest. Gives maxlen, or 0 with dest untouched when
// there is no TITLE, the size is not accepted, or the index, the key or the
// slot lies beyond the bytes read. Bytes the file did not deliver, and those
// past the buffer's end, reach dest as zeros.
int32_t PsfFindTitle(int32_t fd, uint8_t* buffer, int32_t size, uint8_t* dest, int32_t maxlen);
