#include "Platform/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ombrel {

namespace {

std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

std::function<Date()>& provider() {
    static std::function<Date()> p;
    return p;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

std::tm utcParts(double seconds) {
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

}  // namespace

Date Date::now() {
    {
        std::lock_guard lock(providerMutex());
        if (provider()) return provider()();
    }
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return Date(std::chrono::duration<double>(since).count());
}

void Date::setNowProviderForTesting(std::function<Date()> p) {
    std::lock_guard lock(providerMutex());
    provider() = std::move(p);
}

std::string Date::toIso8601() const {
    const std::tm p = utcParts(seconds_);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                  p.tm_hour, p.tm_min, p.tm_sec);
    return buf;
}

std::string Date::toIso8601Millis() const {
    const std::tm p = utcParts(seconds_);
    int millis = static_cast<int>(std::floor((seconds_ - std::floor(seconds_)) * 1000.0 + 1e-6));
    if (millis > 999) millis = 999;
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", p.tm_year + 1900, p.tm_mon + 1,
                  p.tm_mday, p.tm_hour, p.tm_min, p.tm_sec, millis);
    return buf;
}

namespace {

/// The stored form, "2026-12-16T19:12:47Z", read directly; no value for any other text.
std::optional<Date> parseStoredForm(std::string_view text) {
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    static constexpr std::size_t kDigits[14] = {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18};
    int d[14];
    for (std::size_t i = 0; i < 14; ++i) {
        const unsigned value = static_cast<unsigned char>(text[kDigits[i]]) - static_cast<unsigned>('0');
        if (value > 9) return std::nullopt;
        d[i] = static_cast<int>(value);
    }
    const int year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
    const int month = d[4] * 10 + d[5], day = d[6] * 10 + d[7];
    const int hour = d[8] * 10 + d[9], minute = d[10] * 10 + d[11], second = d[12] * 10 + d[13];
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date::fromUnixSeconds(static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

}  // namespace

std::optional<Date> Date::parseIso8601(std::string_view text) {
    if (auto stored = parseStoredForm(text)) return stored;
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, year) || !expect(text, pos, '-') || !readDigits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !readDigits(text, pos, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    double fraction = 0.0;
    int offsetSeconds = 0;
    if (pos < text.size()) {
        if (!expect(text, pos, 'T') && !expect(text, pos, ' ')) return std::nullopt;
        if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute))
            return std::nullopt;
        if (expect(text, pos, ':') && !readDigits(text, pos, 2, second)) return std::nullopt;
        if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
        if (expect(text, pos, '.') || expect(text, pos, ',')) {
            double scale = 0.1;
            std::size_t digits = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                fraction += (text[pos] - '0') * scale;
                scale /= 10;
                ++pos;
                ++digits;
            }
            if (digits == 0) return std::nullopt;
        }
        if (pos < text.size()) {
            const char zone = text[pos];
            if (zone == 'Z' || zone == 'z') {
                ++pos;
            } else if (zone == '+' || zone == '-') {
                ++pos;
                int oh = 0, om = 0;
                if (!readDigits(text, pos, 2, oh)) return std::nullopt;
                expect(text, pos, ':');
                if (pos < text.size() && !readDigits(text, pos, 2, om)) return std::nullopt;
                offsetSeconds = (oh * 3600 + om * 60) * (zone == '+' ? 1 : -1);
            } else {
                return std::nullopt;
            }
        }
        if (pos != text.size()) return std::nullopt;
    }
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    const double seconds = static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second + fraction -
                           offsetSeconds;
    return Date(seconds);
}

std::string Date::formatLocal(const char* pattern) const {
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds_));
    std::tm parts{};
    localtime_r(&t, &parts);
    char buf[128];
    const std::size_t n = std::strftime(buf, sizeof buf, pattern, &parts);
    return std::string(buf, n);
}

}  // namespace ombrel
