#include "Support/LogCapture.h"

#include "Platform/Log.h"

namespace ombrel::test {

LogCapture::LogCapture() {
    platform::setLogQuietForTesting(true);
    platform::setLogSinkForTesting([this](std::string_view line, platform::LogKind kind) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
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

void LogCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
    standardLines_.clear();
}

}  // namespace ombrel::test
