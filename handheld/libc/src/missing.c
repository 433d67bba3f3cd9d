/* The few C library and compiler helper functions that the kernel's C
   library lacks: strncat, abort, and signed 64-bit division over the
   kernel's unsigned one. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

uint64_t __udivdi3(uint64_t a, uint64_t b);
uint64_t __umoddi3(uint64_t a, uint64_t b);
int64_t __divdi3(int64_t a, int64_t b);
int64_t __moddi3(int64_t a, int64_t b);

char* strncat(char* destination, const char* source, size_t limit) {
  char* end = destination + strlen(destination);
  size_t i = 0;
  for (; i < limit && source[i] != '\0'; ++i) end[i] = source[i];
  end[i] = '\0';
  return destination;
}

/* A break stops the thread where it stands; the handheld reports it. */
void abort(void) {
  for (;;) __asm__ volatile("break 7");
}

static uint64_t Magnitude(int64_t value) {
  return value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
}

int64_t __divdi3(int64_t a, int64_t b) {
  uint64_t q = __udivdi3(Magnitude(a), Magnitude(b));
  return (a < 0) != (b < 0) ? -(int64_t)q : (int64_t)q;
}

int64_t __moddi3(int64_t a, int64_t b) {
  uint64_t r = __umoddi3(Magnitude(a), Magnitude(b));
  return a < 0 ? -(int64_t)r : (int64_t)r;
}
