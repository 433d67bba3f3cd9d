// UTF-8, the handheld's text encoding: where a character begins and ends, so
// that a text cut to fit a slot keeps whole characters.
#pragma once

#include <cstdint>

// The length of the well-formed UTF-8 character at text, of which available
// bytes (at least 1) are there: 1 to 4, also when only its start is there and
// that start is well-formed. 0 when the bytes are no UTF-8 character.
uint32_t Utf8CharLength(const uint8_t* text, uint32_t available);

// Where to cut text (length bytes) to keep at most limit bytes (limit below
// length) without splitting a character: the start of the character that
// would not fit whole. limit itself when the text up to there is not UTF-8,
// since then no character can be told from another.
uint32_t Utf8CutLength(const uint8_t* text, uint32_t length, uint32_t limit);
