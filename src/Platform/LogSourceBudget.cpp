/*
 * Finds the site a line names and gives it a window of its own, which starts with its first line
 * rather than at a fixed tick. Lines over the limit only raise a counter, which `writeLeftOut`
 * turns into a line and resets.
 */
#include "Platform/LogSourceBudget.h"

#include <algorithm>
#include <cctype>

namespace ombrel::platform {

std::string LogSourceBudget::sourceOf(std::string_view line) {
    for (std::size_t at = line.find("://"); at != std::string_view::npos; at = line.find("://", at + 3)) {
        // The scheme: the letters right before "://".
        std::size_t start = at;
        while (start > 0 && (std::isalnum(static_cast<unsigned char>(line[start - 1])) || line[start - 1] == '+' ||
                             line[start - 1] == '-' || line[start - 1] == '.'))
            --start;
        // A "://" with no scheme before it, or below with no host after it, is passed over for the
        // next one.
        if (start == at) continue;
        std::size_t end = at + 3;
        while (end < line.size() && line[end] != '/' && line[end] != '?' && line[end] != '#' && line[end] != ' ' &&
               line[end] != ')' && line[end] != ',' && line[end] != ']')
            ++end;
        if (end == at + 3) continue;
        std::string source(line.substr(start, end - start));
        std::transform(source.begin(), source.end(), source.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return source;
    }
    return {};
}

void LogSourceBudget::writeLeftOut(const std::string& source, Source& counts) {
    if (counts.leftOut == 0) return;
    output_("🔇 " + std::to_string(counts.leftOut) + " more log lines about " + source +
            " were left out (at most " + std::to_string(kMaxLinesPerWindow) + " a minute)");
    counts.leftOut = 0;
}

void LogSourceBudget::write(std::string_view line, Clock::time_point now) {
    // The line written last again: the log folds it into a count of its own.
    if (line == last_) return output_(line);
    const std::string source = sourceOf(line);
    if (source.empty()) {
        last_ = line;
        return output_(line);
    }
    auto found = sources_.find(source);
    if (found == sources_.end()) {
        if (sources_.size() >= kMaxSources) {
            const auto oldest = std::min_element(sources_.begin(), sources_.end(), [](const auto& a, const auto& b) {
                return a.second.lastHeard < b.second.lastHeard;
            });
            // Erasing the entry loses its counter, so the count is written first.
            writeLeftOut(oldest->first, oldest->second);
            sources_.erase(oldest);
        }
        found = sources_.emplace(source, Source{now, now, 0, 0}).first;
    }
    auto& counts = found->second;
    counts.lastHeard = now;
    // With 150 different lines in the first minute, 120 are written; the site's next line after it
    // brings out "30 more" and then itself.
    if (now - counts.windowStart >= kWindow) {
        writeLeftOut(source, counts);
        counts.windowStart = now;
        counts.written = 0;
    }
    if (counts.written >= kMaxLinesPerWindow) {
        ++counts.leftOut;
        return;
    }
    ++counts.written;
    // A line left out does not get here, so its repeats are counted as left out too.
    last_ = line;
    output_(line);
}

void LogSourceBudget::flush() {
    // Only the counters of left-out lines restart; windows and lines already written still count.
    for (auto& [source, counts] : sources_) writeLeftOut(source, counts);
}

}  // namespace ombrel::platform
