// Texts in fixed buffers: appending never writes past a buffer's capacity and
// always leaves it terminated.
#pragma once

#include <cstdint>

// No limit on the characters taken from the appended text.
constexpr uint32_t kWholeText = UINT32_MAX;

// Appends at most limit characters of text to the text in buffer (capacity
// bytes), cut where the buffer ends. 1 when all of it fit, 0 when it was cut.
int32_t TextAppend(char* buffer, uint32_t capacity, const char* text, uint32_t limit = kWholeText);
