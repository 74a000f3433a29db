#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Folds runs of one log line: the first is written, the ones after it only counted,
/// and "… repeated N times" is written when another line comes, when the run has been
/// counted `kMaxFoldedRepeats` times or has lasted `kMaxFoldedSpan` (looked at as a line
/// comes, so nothing waits on a timer), or on `flush()`. A page that makes the program
/// log one line in a loop costs a line a minute. Not thread-safe: the log holds it under
/// its own lock.
class LogRepeatFolder {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(std::string_view)>;

    static constexpr std::size_t kMaxFoldedRepeats = 10000;
    static constexpr std::chrono::seconds kMaxFoldedSpan{60};

    explicit LogRepeatFolder(Output output) : output_(std::move(output)) {}

    /// Writes `line`, or counts it when it is the line written last.
    void write(std::string_view line, Clock::time_point now);
    /// Writes the count of the run in progress, if any; the next line starts afresh.
    void flush();

private:
    void writeCount();

    Output output_;
    std::string last_;
    bool haveLast_ = false;
    std::size_t repeats_ = 0;
    Clock::time_point countedSince_{};
};

}  // namespace ombrel::platform
