// The one key lookup of a PSF read from an open file: the raw TITLE value,
// which names the folder of a title started from its own PBP.
#pragma once

#include <cstdint>

#include "base/scratch_buffer.h"
#include "metadata/pbp_psf.h"

// The largest PSF length accepted: its 20-byte header and the bytes behind it
// fill the 4096-byte work buffer.
constexpr int32_t kPsfMaxSize = static_cast<int32_t>(kScratchBufferSize - kPsfHeaderSize);

// Reads the PSF at the handle's position (size bytes, 0 to kPsfMaxSize) with
// its tables in buffer (kScratchBufferSize bytes) and copies maxlen bytes from
// the start of the first TITLE slot into dest, by the reading rules of
// psf_tables.h: an entry whose key or value the read did not deliver is
// passed over. Gives maxlen, or 0 with dest untouched when there is no TITLE
// or the size is not accepted. Bytes the file did not deliver reach dest as
// zeros.
int32_t PsfFindTitle(int32_t fd, uint8_t* buffer, int32_t size, uint8_t* dest, int32_t maxlen);
