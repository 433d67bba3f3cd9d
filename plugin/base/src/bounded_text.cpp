// Bounded appends for the fixed text buffers of the system.
#include "base/bounded_text.h"

#include <cstring>

int32_t TextAppend(char* buffer, uint32_t capacity, const char* text, uint32_t limit) {
  if (capacity == 0) return 0;
  // The search stops at capacity - 1, so an unterminated buffer counts as full and gets its last
  // byte zeroed.
  uint32_t used = static_cast<uint32_t>(strnlen(buffer, capacity - 1));
  uint32_t room = capacity - 1 - used;
  uint32_t length = 0;
  while (length < limit && text[length] != '\0') ++length;
  // With capacity 8, "abcde" leaves room 2: "xyz" adds "xy" and returns 0.
  int32_t whole = length <= room ? 1 : 0;
  if (length > room) length = room;
  std::memcpy(buffer + used, text, length);
  buffer[used + length] = '\0';
  return whole;
}
