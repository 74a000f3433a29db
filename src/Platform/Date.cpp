/*
 * Turns points in time into text and back, using its own calendar arithmetic for the common cases.
 * toIso8601 writes its digits directly and falls back to gmtime_r and snprintf only outside the
 * years 1 to 9999, while the millisecond form takes the C library's route at once. Reading tries
 * the fixed 20-character form first, then a more tolerant parser. daysFromCivil and civilFromDays
 * are inverses, so they must change together. The replaceable clock behind now() is shared and
 * guarded by a mutex.
 */
#include "Platform/Date.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace ombrel {

namespace {

// Built on first use, so now() also works while other files' static objects are still being
// initialised.
std::mutex& providerMutex() {
    static std::mutex m;
    return m;
}

// Empty unless a test clock is installed; read or replace it only while holding providerMutex().
std::function<Date()>& provider() {
    static std::function<Date()> p;
    return p;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // January and February count as the last months of the year before, which puts the leap day at
    // the end of the counted year. 1970-01-01 becomes month 10 (March is 0) of 1969: era 4, yoe
    // 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Integer division truncates toward zero, so a negative year is shifted first to round down:
    // year -1 gives era -1 and yoe 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// Moves `pos` only on success, but `value` may already hold a partial number when a later
// character is not a digit.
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

// Consumes `c` when it comes next and otherwise leaves `pos` alone, so callers can use it to probe
// for optional separators.
bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos < text.size() && text[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// The civil date (proleptic Gregorian) of a day counted from 1970-01-01.
void civilFromDays(long long days, long long& y, unsigned& m, unsigned& d) {
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // The corrections take out the leap days up to doe, so that dividing by 365 gives the year of
    // the era. For 1970-01-01: (135080 - 92 + 3 - 0) / 365 = 369, which leaves doy 306.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

// Fills from the right with leading zeros and adds no terminator; digits beyond `count` are
// dropped.
void writeDigits(char* out, unsigned value, int count) {
    for (int i = count - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// "YYYY-MM-DDTHH:MM:SS" (19 characters) of a time in the years 1 to 9999; false outside
// them. A share writes hundreds of thousands of dates: this is the formatting's own path,
// without the C library's time conversion and printf.
bool writeUtcDigits(double seconds, char* out) {
    static constexpr double kFirst = -62135596800.0;  // 0001-01-01T00:00:00Z
    static constexpr double kEnd = 253402300800.0;    // 10000-01-01T00:00:00Z
    // Written as a negated range test so that not-a-number, which fails both comparisons, is
    // turned away before the cast below.
    if (!(seconds >= kFirst && seconds < kEnd)) return false;
    const auto whole = static_cast<long long>(std::floor(seconds));
    long long days = whole / 86400;
    long long inDay = whole % 86400;
    // The remainder of a negative number is negative in C++. One second before the epoch gives day
    // 0 and -1, corrected to day -1 and 86399, which is 1969-12-31T23:59:59.
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    long long year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    const auto secondOfDay = static_cast<unsigned>(inDay);
    writeDigits(out, static_cast<unsigned>(year), 4);
    out[4] = '-';
    writeDigits(out + 5, month, 2);
    out[7] = '-';
    writeDigits(out + 8, day, 2);
    out[10] = 'T';
    writeDigits(out + 11, secondOfDay / 3600, 2);
    out[13] = ':';
    writeDigits(out + 14, secondOfDay / 60 % 60, 2);
    out[16] = ':';
    writeDigits(out + 17, secondOfDay % 60, 2);
    return true;
}

std::tm utcParts(double seconds) {
    // Rounds down rather than toward zero, so a time of -0.5 belongs to the second before the
    // epoch.
    const std::time_t t = static_cast<std::time_t>(std::floor(seconds));
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

}  // namespace

Date Date::now() {
    {
        std::lock_guard lock(providerMutex());
        // The test clock runs with the mutex held, so it must not call now() or
        // setNowProviderForTesting() itself.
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
    // Exactly 19 characters and the "Z", with no terminator; the string is therefore built with an
    // explicit length.
    char text[20];
    if (writeUtcDigits(seconds_, text)) {
        text[19] = 'Z';
        return std::string(text, sizeof text);
    }
    const std::tm p = utcParts(seconds_);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", p.tm_year + 1900, p.tm_mon + 1, p.tm_mday,
                  p.tm_hour, p.tm_min, p.tm_sec);
    return buf;
}

std::string Date::toIso8601Millis() const {
    const std::tm p = utcParts(seconds_);
    int millis = static_cast<int>(std::floor((seconds_ - std::floor(seconds_)) * 1000.0 + 1e-6));
    // The small addition can lift a fraction just under one second to 1000. The seconds are
    // already fixed by rounding down, so the value is capped instead of carried.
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
        // Characters below '0' wrap round to large unsigned values, so the single comparison
        // rejects both sides of the digit range.
        const unsigned value = static_cast<unsigned char>(text[kDigits[i]]) - static_cast<unsigned>('0');
        if (value > 9) return std::nullopt;
        d[i] = static_cast<int>(value);
    }
    const int year = d[0] * 1000 + d[1] * 100 + d[2] * 10 + d[3];
    const int month = d[4] * 10 + d[5], day = d[6] * 10 + d[7];
    const int hour = d[8] * 10 + d[9], minute = d[10] * 10 + d[11], second = d[12] * 10 + d[13];
    // A second of 60 is let through for leap seconds and rolls over in the sum: 23:59:60 becomes
    // 00:00:00 of the next day.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    const long long days = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date::fromUnixSeconds(static_cast<double>(days) * 86400.0 + hour * 3600.0 + minute * 60.0 + second);
}

}  // namespace

std::optional<Date> Date::parseIso8601(std::string_view text) {
    // Failing here does not settle the matter: the text is tried again below, where surrounding
    // blanks, fractions and offsets are accepted.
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
    // A date alone is complete and means midnight UTC; once anything follows it, hours and minutes
    // are required.
    if (pos < text.size()) {
        if (!expect(text, pos, 'T') && !expect(text, pos, ' ')) return std::nullopt;
        if (!readDigits(text, pos, 2, hour) || !expect(text, pos, ':') || !readDigits(text, pos, 2, minute))
            return std::nullopt;
        // Seconds may be left out, but a colon after the minutes commits the text to two more
        // digits.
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
                // The result is ignored because the colon is optional: "+02:00", "+0200" and "+02"
                // all give 7200 seconds.
                expect(text, pos, ':');
                if (pos < text.size() && !readDigits(text, pos, 2, om)) return std::nullopt;
                offsetSeconds = (oh * 3600 + om * 60) * (zone == '+' ? 1 : -1);
            } else {
                return std::nullopt;
            }
        }
        if (pos != text.size()) return std::nullopt;
    }
    // Local time minus its offset gives UTC: 1970-01-02T00:00:00+01:00 is 86400 - 3600 = 82800.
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
    // strftime returns 0 when the text does not fit and leaves the buffer's contents unspecified,
    // so the length, not a terminator, decides the result: empty in that case.
    return std::string(buf, n);
}

}  // namespace ombrel
