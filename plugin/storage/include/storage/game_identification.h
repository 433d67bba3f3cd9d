// Naming the running title for its screenshot folder: the disc identifier,
// or "PS" and 8 hexadecimal digits hashed from the launched PBP's TITLE.
#pragma once

#include <cstdint>

constexpr uint32_t kGameIdSize = 12;
// Room a title-hash identifier takes: 10 characters and a zero.
constexpr uint32_t kTitleHashIdSize = 11;

// The disc identifier without its dash, at most 10 characters of letters,
// digits, "-" and "_"; empty while none is known.
extern char GameId[kGameIdSize];

// Acts on the pending launch flags; runs at every poll with a button held.
void IdentifyPendingTitle();

// Reads the identifier from the disc's UMD_DATA.BIN into gameId (kGameIdSize
// bytes). 1 when the file opened, even if it held nothing; 0 otherwise, with
// gameId untouched.
int32_t ReadUmdGameId(char* gameId);

// The title-hash identifier of the PBP at path: at most length - 1
// characters and a zero into out. Gives 128, the bytes hashed, or 0 with out
// untouched (no file, no header, no TITLE, no memory).
int32_t TitleHashId(const char* path, char* out, uint32_t length);

// The identifier of the launched file into dest (kTitleHashIdSize bytes);
// 1 when written, 0 with dest untouched.
int32_t LaunchTitleHashId(char* dest);
