/*
 * Calls `malloc_trim` where `__GLIBC__` is defined, and otherwise does nothing.
 */
#include "Platform/MemoryRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace ombrel::platform {

void releaseFreeMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace ombrel::platform
