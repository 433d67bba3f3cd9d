/* The handheld's streams: a small buffered writer over the kernel's file
   services (OpenDeviceStream opens one), and the kernel C library's
   formatting. There is no fopen: streams come from OpenDeviceStream. */
#ifndef VISTREL_HANDHELD_STDIO_H
#define VISTREL_HANDHELD_STDIO_H

#include <stdarg.h>
#include <stddef.h>

#define EOF (-1)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HandheldStream FILE;

size_t fwrite(const void* data, size_t size, size_t count, FILE* stream);
int fflush(FILE* stream);
int fclose(FILE* stream);
int ferror(FILE* stream);

int sprintf(char* output, const char* format, ...);
int snprintf(char* output, size_t size, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif
