/*
 * Gives the log a sink for as long as the object lives and keeps a copy of each line it receives.
 * The sink and the readers share one mutex, so a thread may log while the test looks. Readers
 * return copies or counts, so no caller holds a reference into the guarded lists.
 */
#include "Support/LogCapture.h"

#include "Platform/Log.h"

#include <regex>

namespace ombrel::test {

LogCapture::LogCapture() {
    platform::setLogQuietForTesting(true);
    platform::setLogSinkForTesting([this](std::string_view line, platform::LogKind kind) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        // A standard line goes into both lists, which keeps lines() complete on its own.
        if (kind == platform::LogKind::standard) standardLines_.emplace_back(line);
    });
}

LogCapture::~LogCapture() {
    platform::setLogSinkForTesting({});
    platform::setLogQuietForTesting(false);
}

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }

std::size_t LogCapture::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_)
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

std::vector<std::string> LogCapture::standardLines() const {
    std::lock_guard lock(mutex_);
    return standardLines_;
}

std::vector<std::string> LogCapture::standardLinesWithoutIds() const {
    static const std::regex id("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    // standardLines() locks and releases before the replacing starts, so the regex works on a
    // private copy.
    auto lines = standardLines();
    for (auto& line : lines) line = std::regex_replace(line, id, "<id>");
    return lines;
}

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    standardLines_.clear();
}

}  // namespace ombrel::test
