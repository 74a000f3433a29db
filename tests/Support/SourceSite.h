#pragma once

#include <cstdint>

namespace ombrel::test {

/// Where a test wrote a call: its file and line, taken as a default argument
/// (`SourceSite where = SourceSite::current()`) as `std::source_location` would be.
/// Clang 14 with libstdc++ 12 has no `std::source_location`; GCC and Clang both have
/// these built-ins.
struct SourceSite {
    static constexpr SourceSite current(const char* file = __builtin_FILE(),
                                        std::uint_least32_t line = __builtin_LINE()) {
        return SourceSite{file, line};
    }
    constexpr const char* file_name() const { return file_; }
    constexpr std::uint_least32_t line() const { return line_; }

    const char* file_;
    std::uint_least32_t line_;
};

}  // namespace ombrel::test
