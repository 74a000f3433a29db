#pragma once

#include <string_view>

namespace ombrel {

/// The pool's switch for its optional log lines: the user default
/// "WebViewLoggingEnabled", read once on first use (absent means off).
class WebViewLog {
public:
    static bool isEnabled();
    /// Writes the line only when logging is on. Build costly lines under `isEnabled()`.
    static void log(std::string_view line);
    /// Reads the default again on next use (tests only).
    static void resetForTesting();
};

}  // namespace ombrel
