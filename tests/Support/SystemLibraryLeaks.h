#pragma once

// Calls into a system library that leaks by itself, whatever its caller frees, are made
// under `IgnoringSystemLibraryLeaks` so that the leak checker of the sanitizer build
// reports only the program's own leaks. (Its suppressions cannot name the library's
// functions: the fast unwinder stops at the library's first frame.)

#include "Support/Sanitizers.h"

#if OMBREL_TEST_ADDRESS_SANITIZER
#include <sanitizer/lsan_interface.h>
#endif

namespace ombrel::test {

/// While it lives, what this thread allocates is never reported as leaked.
class IgnoringSystemLibraryLeaks {
public:
    IgnoringSystemLibraryLeaks() {
#if OMBREL_TEST_ADDRESS_SANITIZER
        __lsan_disable();
#endif
    }
    ~IgnoringSystemLibraryLeaks() {
#if OMBREL_TEST_ADDRESS_SANITIZER
        __lsan_enable();
#endif
    }
    IgnoringSystemLibraryLeaks(const IgnoringSystemLibraryLeaks&) = delete;
    IgnoringSystemLibraryLeaks& operator=(const IgnoringSystemLibraryLeaks&) = delete;
};

}  // namespace ombrel::test
