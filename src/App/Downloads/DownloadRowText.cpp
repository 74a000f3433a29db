/*
 * Turns a download's state and numbers into the short texts and symbol names its row shows. The
 * functions keep no state; `detailLine` is the one that combines the others, using `formatBytes`
 * for sizes and rates and `formatDuration` for the time left.
 */
#include "App/Downloads/DownloadRowText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ombrel::download_row {

std::string formatBytes(std::int64_t bytes) {
    if (bytes < 0) bytes = 0;
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr const char* kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    int unit = 0;
    // Steps up at 999.5 rather than 1000, so rounding cannot print "1000 KB": 999,600 bytes is
    // 999.6 KB and comes out as "1.0 MB". The limit of 5 keeps `unit` inside the table.
    while (value >= 999.5 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
    std::snprintf(text, sizeof text, "%.*f %s", decimals, value, kUnits[unit]);
    return text;
}

std::string formatDuration(double seconds) {
    // NaN and infinities become 1 second, and the cap keeps `llround` within range. Rounding comes
    // before the split, so 3599.6 gives "1h 0m" and not "59m 60s".
    long long n = std::isfinite(seconds) ? std::llround(std::min(seconds, 1e15)) : 1;
    if (n < 1) n = 1;
    if (n < 60) return std::to_string(n) + "s";
    if (n < 3600) return std::to_string(n / 60) + "m " + std::to_string(n % 60) + "s";
    return std::to_string(n / 3600) + "h " + std::to_string((n % 3600) / 60) + "m";
}

std::string detailLine(const DownloadItem& item) {
    switch (item.state) {
        case DownloadItem::State::cancelled: return "Cancelled";
        case DownloadItem::State::failed: return item.errorMessage.value_or("Failed");
        case DownloadItem::State::finished:
            // When the total was never known, the bytes received stand in for the size.
            return formatBytes(item.totalBytes >= 1 ? item.totalBytes : item.receivedBytes);
        case DownloadItem::State::downloading: break;
    }
    std::string line = formatBytes(item.receivedBytes);
    if (item.totalBytes >= 1) line += " of " + formatBytes(item.totalBytes);
    if (item.bytesPerSecond >= 1.0) {
        // Capped below the largest 64-bit integer, as casting a larger double would be undefined.
        const double rate = std::min(item.bytesPerSecond, 9.0e18);
        line += " \u2014 " + formatBytes(static_cast<std::int64_t>(rate)) + "/s";
        if (const auto left = item.estimatedSecondsRemaining()) line += " \u2014 " + formatDuration(*left) + " left";
    }
    return line;
}

std::string stateSymbol(DownloadItem::State state) {
    switch (state) {
        case DownloadItem::State::downloading: return "arrow.down.circle";
        case DownloadItem::State::finished: return "doc";
        case DownloadItem::State::failed: return "exclamationmark.triangle";
        case DownloadItem::State::cancelled: return "xmark.circle";
    }
    return "doc";
}

std::string buttonTooltip(std::size_t activeCount) {
    return activeCount > 0 ? std::to_string(activeCount) + " downloading\u2026" : "Downloads";
}

}  // namespace ombrel::download_row
