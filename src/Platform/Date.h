#pragma once

#include <compare>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel {

/// A point in time with sub-second precision, held as seconds since the Unix
/// epoch. Database text is whole-second UTC ISO 8601 ("2026-12-16T19:12:47Z");
/// legacy JSON counts seconds from 2001-01-01 00:00:00 UTC (the reference date).
class Date {
public:
    /// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC.
    static constexpr double kReferenceOffset = 978307200.0;

    Date() = default;

    /// The current wall-clock time (or the test clock, when one is installed).
    static Date now();

    static Date fromUnixSeconds(double seconds) { return Date(seconds); }
    static Date fromReferenceSeconds(double seconds) { return Date(seconds + kReferenceOffset); }

    double unixSeconds() const { return seconds_; }
    double referenceSeconds() const { return seconds_ - kReferenceOffset; }

    /// Whole-second UTC ISO 8601 with a "Z" suffix.
    std::string toIso8601() const;
    /// ISO 8601 with milliseconds ("2026-12-16T19:12:47.123Z").
    std::string toIso8601Millis() const;

    /// Reads ISO 8601 date-times: "T" or space between date and time, optional
    /// fractional seconds, "Z", "+hh:mm", "+hhmm" or no zone (read as UTC).
    /// Also reads SQLite's own datetime() text ("2026-12-16 19:12:47").
    static std::optional<Date> parseIso8601(std::string_view text);

    /// Local-time text with a strftime pattern (e.g. "%Y%m%d_%H%M%S").
    std::string formatLocal(const char* pattern) const;

    Date addingSeconds(double seconds) const { return Date(seconds_ + seconds); }
    double secondsSince(const Date& other) const { return seconds_ - other.seconds_; }

    auto operator<=>(const Date&) const = default;
    bool operator==(const Date&) const = default;

    /// Replaces the source of `now()`; pass an empty function to restore the system clock.
    /// For tests only.
    static void setNowProviderForTesting(std::function<Date()> provider);

private:
    explicit Date(double seconds) : seconds_(seconds) {}
    double seconds_ = 0.0;
};

}  // namespace ombrel
