#pragma once

// Whether the code under test runs under AddressSanitizer (the sanitizer build), for the
// few checks whose figures it changes: it pads every block and keeps freed memory back
// for a while, so resident memory says little of what the program holds.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OMBREL_TEST_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define OMBREL_TEST_ADDRESS_SANITIZER 1
#endif

#ifndef OMBREL_TEST_ADDRESS_SANITIZER
#define OMBREL_TEST_ADDRESS_SANITIZER 0
#endif

namespace ombrel::test {

inline constexpr bool kUnderAddressSanitizer = OMBREL_TEST_ADDRESS_SANITIZER;

}  // namespace ombrel::test
