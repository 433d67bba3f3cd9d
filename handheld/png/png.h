// libpng as the system's code sees it on the handheld: the library is built
// without the C library's streams, so png_init_io, which the capture calls
// with its open stream, comes from the handheld's stream writer instead.
#pragma once
#pragma GCC system_header  // include_next is an extension

#include_next <png.h>
#include <stdio.h>

#ifndef PNG_STDIO_SUPPORTED
extern "C" void png_init_io(png_structrp png, FILE* stream);
#endif
