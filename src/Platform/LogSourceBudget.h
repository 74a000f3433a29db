#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Bounds what one site's pages make the log say over time: the lines that name a
/// site's address (the first web address in the line, as scheme, host and port) are
/// written up to `kMaxLinesPerWindow` in each `kWindow` of that site; the rest of the
/// window's lines about it are left out and counted, and the count is written once,
/// as the site's next line comes after the window or on `flush()`. A page that loops
/// over short navigations costs a minute's worth of lines a minute; lines that name no
/// address, and a line the same as the one written just before it (the log folds such
/// runs into a count), are never held back. Not thread-safe: the log holds it under its
/// own lock.
class LogSourceBudget {
public:
    using Clock = std::chrono::steady_clock;
    using Output = std::function<void(std::string_view)>;

    static constexpr std::size_t kMaxLinesPerWindow = 120;
    static constexpr std::chrono::seconds kWindow{60};
    /// The most sites followed at once; the one heard of longest ago makes room.
    static constexpr std::size_t kMaxSources = 64;

    explicit LogSourceBudget(Output output) : output_(std::move(output)) {}

    /// Writes `line` to the output, or counts it when its site has had its lines.
    void write(std::string_view line, Clock::time_point now);
    /// Writes the counts of lines left out so far.
    void flush();

    /// The site a line is about ("http://host:port"): its first web address's origin;
    /// empty when it names none.
    static std::string sourceOf(std::string_view line);

private:
    struct Source {
        Clock::time_point windowStart;
        Clock::time_point lastHeard;
        std::size_t written = 0;
        std::size_t leftOut = 0;
    };
    void writeLeftOut(const std::string& source, Source& counts);

    Output output_;
    std::map<std::string, Source> sources_;
    std::string last_;
};

}  // namespace ombrel::platform
