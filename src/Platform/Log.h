#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Writes one line to the program's default-level log (standard error). Thread-safe.
/// Every web address in the line is cut to scheme, host, port and path on the way
/// (`LogRedaction::redactAddresses`), whoever composed it. Never pass secrets, page
/// titles or other text a page supplied.
void logLine(std::string_view message);

/// Writes one line of an opt-in, detailed log as given: whole addresses, titles and
/// names. It reaches standard error only when the user turned that log on, by starting
/// the program with `OMBREL_DETAIL_LOG=1` in its environment. Thread-safe.
void logDetailLine(std::string_view message);

/// Whether an `OMBREL_DETAIL_LOG` value turns the detailed log on: set, not empty and
/// not "0".
bool detailLogRequested(const char* value);

/// Which log a line was written to: the default-level one or the detailed one.
enum class LogKind { standard, detail };

/// Routes log lines of both levels to `sink` as well as standard error (for tests that
/// check what was logged); an empty function removes it. Returns the previous sink.
std::function<void(std::string_view, LogKind)> setLogSinkForTesting(
    std::function<void(std::string_view, LogKind)> sink);

/// Stops lines from reaching standard error while true (tests that log a lot).
void setLogQuietForTesting(bool quiet);

}  // namespace ombrel::platform
