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
// 4096 bytes) from the PSF at fd's position, size bytes long, by the reading
// rules of psf_tables.h. A TITLE too long for its 128-byte slot keeps at most
// 127 bytes, ending on a whole UTF-8 character. Returns 236; 0 when size is
// above kReducedSfoMaxSource (nothing read), when the reads deliver fewer
// bytes than the header and the declared size, or when the source has no
// PSF magic.
int32_t PsfBuildReduced(int32_t fd, uint8_t* buffer, uint32_t size);
