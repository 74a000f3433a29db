#pragma once

// For tests that start the real program as a child process.

#include <glib.h>

#include <filesystem>
#include <functional>

namespace ombrel::test {

/// The program the test binary was built with: the test binaries sit in <build>/tests/,
/// the program in <build>/.
inline std::filesystem::path programPath() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "ombrel";
}

/// Polls `done` until it holds or `seconds` pass; true when it held.
inline bool waitFor(const std::function<bool()>& done, double seconds, int pollMilliseconds = 50) {
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        g_usleep(static_cast<gulong>(pollMilliseconds) * 1000);
    }
    return true;
}

}  // namespace ombrel::test
