#pragma once

#include "Platform/Date.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::platform {

/// The calendar units the timeline steps by.
enum class CalendarUnit { hour, day, month, year };

/// Calendar arithmetic and date text in a time zone and locale (ICU's Gregorian calendar).
/// The default is the user's own (the process's time zone and locale); tests name them.
/// Not thread-safe: one per thread (the main thread's views make their own).
class LocalCalendar {
public:
    LocalCalendar();
    /// A named zone ("Europe/Berlin") and locale ("en_US").
    LocalCalendar(const std::string& timeZoneId, const std::string& localeId);
    ~LocalCalendar();
    LocalCalendar(const LocalCalendar&) = delete;
    LocalCalendar& operator=(const LocalCalendar&) = delete;

    struct Fields {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        bool operator==(const Fields&) const = default;
    };
    /// The wall-clock fields of `date` in this zone (month 1 to 12).
    Fields fields(const Date& date) const;
    /// The first instant of the hour, day, month or year holding `date`; absent when the
    /// calendar cannot form it.
    std::optional<Date> startOf(CalendarUnit unit, const Date& date) const;
    /// The instant of a wall-clock time: a time skipped by a clock change gives the next
    /// existing time, a repeated one its first occurrence. Absent when out of range.
    std::optional<Date> date(int year, int month, int day, int hour = 0, int minute = 0) const;
    /// `date` moved by `amount` units of the calendar (a day across a clock change keeps
    /// the wall-clock time); absent when the calendar cannot.
    std::optional<Date> adding(CalendarUnit unit, int amount, const Date& date) const;

    /// A formatter for a fixed date pattern ("MMM d", "HH:mm"), used verbatim in this
    /// calendar's zone and locale.
    std::function<std::string(const Date&)> patternFormatter(const std::string& pattern) const;
    enum class Style { none, shortStyle, medium, longStyle };
    /// The locale's own wording of a date and a time of day in the given styles.
    std::string format(const Date& date, Style dateStyle, Style timeStyle) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ombrel::platform
