#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// The most bytes a line of each log holds; a longer one is cut and marked
/// (`LogRedaction::boundedLine`).
inline constexpr std::size_t kMaxLogLineBytes = 1000;
inline constexpr std::size_t kMaxDetailLogLineBytes = 16 * 1024;

/// Writes one line to the program's default-level log (standard error). Thread-safe.
/// Every web address in the line is cut to scheme, host, port and path on the way
/// (`LogRedaction::redactAddresses`), whoever composed it, and the line to
/// `kMaxLogLineBytes`. A line written again and again is written once and then counted
/// (`LogRepeatFolder`), and the lines naming one site are bounded per minute, the rest
/// counted (`LogSourceBudget`; not while the detailed log is on). Never pass secrets,
/// page titles or other text a page supplied.
void logLine(std::string_view message);

/// Writes one line of an opt-in, detailed log as given (cut to
/// `kMaxDetailLogLineBytes`): whole addresses, titles and names. It reaches standard
/// error only when the user turned that log on, by starting the program with
/// `OMBREL_DETAIL_LOG=1` in its environment; repeats are folded as the default log's.
/// Thread-safe.
void logDetailLine(std::string_view message);

/// Writes the count of a line still being repeated. The program calls it as it ends
/// (and it runs at exit); thread-safe.
void flushLog();

/// Whether an `OMBREL_DETAIL_LOG` value turns the detailed log on: set, not empty and
/// not "0".
bool detailLogRequested(const char* value);
/// Whether the user turned the detailed log on for this run.
bool detailLogEnabled();

/// Which log a line was written to: the default-level one or the detailed one.
enum class LogKind { standard, detail };

/// Routes log lines of both levels to `sink` as well as standard error (for tests that
/// check what was logged); an empty function removes it. Returns the previous sink.
std::function<void(std::string_view, LogKind)> setLogSinkForTesting(
    std::function<void(std::string_view, LogKind)> sink);

/// Stops lines from reaching standard error while true (tests that log a lot).
void setLogQuietForTesting(bool quiet);

/// Sends what the log writes out (folded, one call a line, without the newline) to
/// `output` instead of standard error, whether or not it is quiet; an empty function
/// puts standard error back. Each change starts the folding of repeats afresh.
void setLogOutputForTesting(std::function<void(std::string_view)> output);

}  // namespace ombrel::platform
