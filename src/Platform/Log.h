#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Writes one line to the program's log (standard error). Thread-safe.
/// Never pass secrets or tokens.
void logLine(std::string_view message);

/// Routes log lines to `sink` as well as standard error (for tests that check what
/// was logged); an empty function removes it. Returns the previous sink.
std::function<void(std::string_view)> setLogSinkForTesting(std::function<void(std::string_view)> sink);

/// Stops lines from reaching standard error while true (tests that log a lot).
void setLogQuietForTesting(bool quiet);

}  // namespace ombrel::platform
