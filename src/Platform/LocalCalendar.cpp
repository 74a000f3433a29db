/*
 * Does calendar arithmetic and date formatting with ICU, in one fixed zone and locale. Arithmetic
 * runs on a single calendar object that each call loads anew, either from an instant or by
 * clearing it and setting wall-clock fields, and then reads back as an instant. Even const methods
 * overwrite it, so calls must not overlap between threads. Formatting leaves the calendar alone
 * and builds its own ICU formatter from the stored locale and zone.
 */
#include "Platform/LocalCalendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace ombrel::platform {

struct LocalCalendar::Impl {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    // Null when ICU could not build it; setTime and date() test for that before the calendar is
    // used.
    std::unique_ptr<icu::Calendar> calendar;

    // Takes ownership of the zone. The calendar works on its own copy, and the member stays for
    // the formatters.
    Impl(icu::Locale l, icu::TimeZone* z) : locale(std::move(l)), zone(z) {
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(new icu::GregorianCalendar(*zone, locale, status));
        if (U_FAILURE(status)) calendar.reset();
        if (calendar) {
            // Lenient fields roll over: month 14 of 2023 is February 2024. ICU also heeds the
            // skipped-time option below only in this mode.
            calendar->setLenient(true);
            // In Europe/Berlin, 02:30 on the night clocks go forward becomes 03:00; on the night
            // they go back, 02:30 means the earlier of the two.
            calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
            calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
        }
    }

    // ICU counts milliseconds since 1970, Date seconds.
    static UDate toUDate(const Date& date) { return date.unixSeconds() * 1000.0; }
    static Date fromUDate(UDate millis) { return Date::fromUnixSeconds(millis / 1000.0); }

    // Loads the instant that get() and time() then read. On false the caller must stop: there may
    // be no calendar, or it may still hold an earlier call's date.
    bool setTime(const Date& date) const {
        if (!calendar || !std::isfinite(date.unixSeconds())) return false;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        return U_SUCCESS(status);
    }
    // Resolves the fields set into an instant; the calendar must exist, which callers check
    // beforehand.
    std::optional<Date> time() const {
        UErrorCode status = U_ZERO_ERROR;
        const UDate millis = calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return fromUDate(millis);
    }
    int get(UCalendarDateFields field) const {
        UErrorCode status = U_ZERO_ERROR;
        const int value = calendar->get(field, status);
        return U_SUCCESS(status) ? value : 0;
    }
};

namespace {
std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}
}  // namespace

LocalCalendar::LocalCalendar() : impl_(std::make_unique<Impl>(icu::Locale::getDefault(), icu::TimeZone::createDefault())) {}

// ICU answers an unknown zone id with a zone that behaves like GMT, not with null.
LocalCalendar::LocalCalendar(const std::string& timeZoneId, const std::string& localeId)
    : impl_(std::make_unique<Impl>(icu::Locale(localeId.c_str()),
                                   icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)))) {}

LocalCalendar::~LocalCalendar() = default;

// All fields are zero when the date cannot be loaded; month 0 tells that apart from a real date,
// as ICU's months from 0 are shifted to start at 1.
LocalCalendar::Fields LocalCalendar::fields(const Date& date) const {
    if (!impl_->setTime(date)) return {};
    return {impl_->get(UCAL_YEAR), impl_->get(UCAL_MONTH) + 1, impl_->get(UCAL_DATE),
            impl_->get(UCAL_HOUR_OF_DAY), impl_->get(UCAL_MINUTE), impl_->get(UCAL_SECOND)};
}

std::optional<Date> LocalCalendar::startOf(CalendarUnit unit, const Date& date) const {
    if (!impl_->setTime(date)) return std::nullopt;
    auto& c = *impl_->calendar;
    // Read before the clear() calls below, which wipe them.
    const int year = impl_->get(UCAL_YEAR), month = impl_->get(UCAL_MONTH), day = impl_->get(UCAL_DATE);
    switch (unit) {
        case CalendarUnit::hour: {
            // The hour's own start: minutes and seconds dropped from the instant, so the
            // second of two repeated wall-clock hours keeps its own start.
            const int minute = impl_->get(UCAL_MINUTE), second = impl_->get(UCAL_SECOND),
                      milli = impl_->get(UCAL_MILLISECOND);
            // At 10:42:07.250 this takes off 2520 + 7 + 0.25 seconds and lands on 10:00.
            return Date::fromUnixSeconds(date.unixSeconds() - minute * 60.0 - second - milli / 1000.0);
        }
        // clear() also drops the milliseconds, which set() does not touch and which would
        // otherwise remain in the result. Where a clock change skips midnight, the day starts at
        // the first time that exists.
        case CalendarUnit::day: c.clear(); c.set(year, month, day, 0, 0, 0); break;
        case CalendarUnit::month: c.clear(); c.set(year, month, 1, 0, 0, 0); break;
        case CalendarUnit::year: c.clear(); c.set(year, UCAL_JANUARY, 1, 0, 0, 0); break;
    }
    return impl_->time();
}

std::optional<Date> LocalCalendar::date(int year, int month, int day, int hour, int minute) const {
    if (!impl_->calendar) return std::nullopt;
    auto& c = *impl_->calendar;
    c.clear();
    // ICU counts months from 0. Seconds are set to 0 and milliseconds are 0 from the clear.
    c.set(year, month - 1, day, hour, minute, 0);
    return impl_->time();
}

std::optional<Date> LocalCalendar::adding(CalendarUnit unit, int amount, const Date& date) const {
    if (!impl_->setTime(date)) return std::nullopt;
    UCalendarDateFields field = UCAL_HOUR_OF_DAY;
    switch (unit) {
        case CalendarUnit::hour: field = UCAL_HOUR_OF_DAY; break;
        case CalendarUnit::day: field = UCAL_DATE; break;
        case CalendarUnit::month: field = UCAL_MONTH; break;
        case CalendarUnit::year: field = UCAL_YEAR; break;
    }
    // Hours are elapsed time, not wall-clock steps: 24 of them are always 86400 seconds, while one
    // day across a clock change can last 23 or 25 hours.
    if (unit == CalendarUnit::hour) return date.addingSeconds(3600.0 * amount);
    UErrorCode status = U_ZERO_ERROR;
    // ICU pins the day when the target month is shorter: 31 January plus one month gives the last
    // day of February.
    impl_->calendar->add(field, amount, status);
    if (U_FAILURE(status)) return std::nullopt;
    return impl_->time();
}

std::function<std::string(const Date&)> LocalCalendar::patternFormatter(const std::string& pattern) const {
    UErrorCode status = U_ZERO_ERROR;
    // Shared because std::function needs a copyable callable; copies of the result use the same
    // formatter, which also lets them outlive this calendar.
    auto formatter = std::make_shared<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern), impl_->locale,
                                                             status);
    // A pattern ICU rejects still yields a callable function, one that returns empty text.
    if (U_FAILURE(status)) return [](const Date&) { return std::string(); };
    // A new formatter starts in the process's default zone, so this calendar's zone has to be set.
    formatter->setTimeZone(*impl_->zone);
    return [formatter](const Date& date) {
        icu::UnicodeString text;
        formatter->format(Impl::toUDate(date), text);
        return utf8(text);
    };
}

std::string LocalCalendar::format(const Date& date, Style dateStyle, Style timeStyle) const {
    const auto icuStyle = [](Style s) {
        switch (s) {
            case Style::none: return icu::DateFormat::kNone;
            case Style::shortStyle: return icu::DateFormat::kShort;
            case Style::medium: return icu::DateFormat::kMedium;
            case Style::longStyle: return icu::DateFormat::kLong;
        }
        // Reached only by a value outside the enumerators, which then counts as none.
        return icu::DateFormat::kNone;
    };
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icuStyle(dateStyle), icuStyle(timeStyle), impl_->locale));
    // With no ICU formatter, the text falls back to a fixed pattern that ignores both styles.
    if (!formatter) return date.formatLocal("%e %b %Y, %H:%M");
    formatter->setTimeZone(*impl_->zone);
    icu::UnicodeString text;
    formatter->format(Impl::toUDate(date), text);
    return utf8(text);
}

}  // namespace ombrel::platform
