/* The handheld's <limits.h>: the compiler's own, which stands alone once it
   is told that no C library's limits.h lies below it. */
#ifndef VISTREL_HANDHELD_LIMITS_H
#define VISTREL_HANDHELD_LIMITS_H

#define _LIBC_LIMITS_H_
#include_next <limits.h>

#endif
