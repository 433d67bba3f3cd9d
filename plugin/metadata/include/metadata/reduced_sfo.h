// The PSF that a PSCM.DAT carries: PARENTAL_LEVEL, TITLE and VERSION in a
// fixed 236-byte layout, reduced from a title's PARAM.SFO or, for the system
// menu, a constant.
#pragma once

#include <cstdint>

constexpr uint32_t kReducedSfoSize = 236;
// The largest source PSF: its tables then fill the work block exactly,
// behind the 236 bytes of the output.
constexpr uint32_t kReducedSfoMaxSource = 3860;

// The system menu's reduced SFO: parental level 1, title "XMB".
extern const uint8_t SystemMenuSfo[kReducedSfoSize];

// Builds the reduced SFO into the first 236 bytes of buffer (ScratchBuffer,
// 4096 bytes) from the PSF at fd's position, size bytes long. Bytes the reads
// do not deliver count as zero and match nothing. Returns 236; 0 without
// reading when size is above kReducedSfoMaxSource.
int32_t PsfBuildReduced(int32_t fd, uint8_t* buffer, uint32_t size);
