#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ombrel::test {

/// Collects every log line written while it lives (and keeps them off standard error).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    /// Every line, of both logs.
    std::vector<std::string> lines() const;
    /// The lines of the default-level log only (what reaches standard error unless the
    /// user turns the detailed log on).
    std::vector<std::string> standardLines() const;
    /// The same, with every record id written as "<id>": an id's hex digits can hold any
    /// run of digits, so a check that a card's or a form's digits stay out of the log
    /// looks at what is left.
    std::vector<std::string> standardLinesWithoutIds() const;
    /// True when some line contains `text`.
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::string> standardLines_;
};

}  // namespace ombrel::test
