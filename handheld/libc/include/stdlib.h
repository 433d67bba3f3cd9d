/* The handheld's allocation functions (partition blocks) and the kernel C
   library's number parsing; abort stops the thread with a break. */
#ifndef VISTREL_HANDHELD_STDLIB_H
#define VISTREL_HANDHELD_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void* malloc(size_t size);
void* calloc(size_t count, size_t size);
void* realloc(void* address, size_t size);
void free(void* address);
void abort(void) __attribute__((noreturn));
long strtol(const char* text, char** end, int base);
unsigned long strtoul(const char* text, char** end, int base);

#ifdef __cplusplus
}
#endif

#endif
