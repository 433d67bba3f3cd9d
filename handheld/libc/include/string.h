/* The handheld's memory and text functions: the kernel's C library exports
   them (SysclibForKernel), except strncat, which is ours. */
#ifndef VISTREL_HANDHELD_STRING_H
#define VISTREL_HANDHELD_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The two ranges must not overlap here; memmove takes ranges that do. */
void* memcpy(void* destination, const void* source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);
void* memchr(const void* bytes, int value, size_t size);
size_t strlen(const char* text);
/* Looks at no more than limit bytes, so text may lack a terminator; the result is then limit. */
size_t strnlen(const char* text, size_t limit);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t limit);
char* strcpy(char* destination, const char* source);
/* Leaves destination without a terminator when source has limit or more characters. */
char* strncpy(char* destination, const char* source, size_t limit);
char* strcat(char* destination, const char* source);
/* The limit counts characters taken from source, and the terminator comes on top: "ab" plus "cdef"
   with limit 2 gives "abcd" and needs 5 bytes. */
char* strncat(char* destination, const char* source, size_t limit);
char* strchr(const char* text, int character);
char* strrchr(const char* text, int character);
char* strstr(const char* text, const char* part);
char* strpbrk(const char* text, const char* set);

#ifdef __cplusplus
}
#endif

#endif
