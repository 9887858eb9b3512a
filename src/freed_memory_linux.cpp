/*
 * Trims the glibc heap with a pad of zero, leaving no slack at its top.
 */
#include "freed_memory_linux.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void give_back_freed_memory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
