#include "platform/linux/FreedMemory.h"

#include <malloc.h>

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}
