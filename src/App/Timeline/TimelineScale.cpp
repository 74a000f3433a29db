/*
 * Converts between dates and x, and lays out the timeline's ticks. The pieces meet in one walk:
 * the zoom picks a step, the date a week before the left edge is rounded down to that step, and
 * calendar additions carry it on past the right edge, each date being turned back into x. Results
 * depend on the arguments alone.
 */
#include "App/Timeline/TimelineScale.h"

#include <algorithm>

namespace ombrel::timeline {

using platform::CalendarUnit;

const char* displayName(TimelineScaleLevel level) {
    switch (level) {
        case TimelineScaleLevel::hours: return "Hours";
        case TimelineScaleLevel::days: return "Days";
        case TimelineScaleLevel::weeks: return "Weeks";
        case TimelineScaleLevel::months: return "Months";
        case TimelineScaleLevel::years: return "Years";
    }
    return "Days";
}

TimelineScaleLevel scaleLevel(double pixelsPerDay) {
    // At 150 points a day d is about 0.53, which gives days; at 160 it is exactly 0.5 and the
    // strict comparison still gives days, so hours starts just above 160.
    const double d = 80.0 / pixelsPerDay;
    if (d < 0.5) return TimelineScaleLevel::hours;
    if (d < 7) return TimelineScaleLevel::days;
    if (d < 30) return TimelineScaleLevel::weeks;
    if (d < 365) return TimelineScaleLevel::months;
    return TimelineScaleLevel::years;
}

TickInterval tickInterval(double minTickSpacing, double pixelsPerDay) {
    struct Row {
        double below;
        CalendarUnit unit;
        int multiple;
        const char* format;
    };
    // The rows must stay in ascending order of `below`, because the first match wins.
    static constexpr Row kRows[] = {
        {1.0 / 24, CalendarUnit::hour, 1, "HH:mm"},  {1.0 / 12, CalendarUnit::hour, 2, "HH:mm"},
        {1.0 / 6, CalendarUnit::hour, 4, "HH:mm"},   {0.25, CalendarUnit::hour, 6, "HH:mm"},
        {0.5, CalendarUnit::hour, 12, "HH:mm"},      {1, CalendarUnit::day, 1, "MMM d"},
        {2, CalendarUnit::day, 2, "MMM d"},          {7, CalendarUnit::day, 7, "MMM d"},
        {14, CalendarUnit::day, 14, "MMM d"},        {30, CalendarUnit::month, 1, "MMM yyyy"},
        {60, CalendarUnit::month, 2, "MMM yyyy"},    {90, CalendarUnit::month, 3, "MMM yyyy"},
        {180, CalendarUnit::month, 6, "MMM yyyy"},   {365, CalendarUnit::year, 1, "yyyy"},
        {730, CalendarUnit::year, 2, "yyyy"},
    };
    // For 80 points at 150 a day m is about 0.53: too large for the 12-hour row (0.5), below the
    // next bound of 1, so the ticks are one day apart.
    const double m = minTickSpacing / pixelsPerDay;
    for (const Row& row : kRows)
        if (m < row.below) return {row.unit, row.multiple, row.format};
    return {CalendarUnit::year, 5, "yyyy"};
}

Date roundToComponent(const platform::LocalCalendar& calendar, const Date& date, CalendarUnit unit, int multiple) {
    const auto start = calendar.startOf(unit, date);
    if (!start) return date;
    if (multiple <= 1 && unit != CalendarUnit::hour) return *start;
    const auto f = calendar.fields(*start);
    std::optional<Date> rounded;
    switch (unit) {
        case CalendarUnit::hour:
            if (multiple <= 1) return *start;
            rounded = calendar.date(f.year, f.month, f.day, (f.hour / multiple) * multiple);
            break;
        // Days count from 1, so they are shifted to 0 for the division and back: with a step of 7,
        // day 17 gives (16 / 7) * 7 + 1 = 15. Months do the same; hours start at 0 and need no
        // shift.
        case CalendarUnit::day: rounded = calendar.date(f.year, f.month, ((f.day - 1) / multiple) * multiple + 1); break;
        case CalendarUnit::month: rounded = calendar.date(f.year, ((f.month - 1) / multiple) * multiple + 1, 1); break;
        case CalendarUnit::year: rounded = calendar.date((f.year / multiple) * multiple, 1, 1); break;
    }
    // When the calendar cannot form the rounded date, the plain start of the unit stands in.
    return rounded.value_or(*start);
}

double Axis::xOf(const Date& date) const {
    return needleX + offset - pixelsPerDay * (now.secondsSince(date) / kSecondsPerDay);
}

Date Axis::dateAt(double x) const {
    return now.addingSeconds(-(needleX + offset - x) / pixelsPerDay * kSecondsPerDay);
}

std::vector<Tick> ticks(const Axis& axis, const platform::LocalCalendar& calendar) {
    std::vector<Tick> out;
    // Written as a negation so that NaN is turned away along with zero and negative scales, before
    // anything divides by the scale.
    if (!(axis.pixelsPerDay > 0)) return out;
    const TickInterval step = tickInterval(axis.minTickSpacing, axis.pixelsPerDay);
    const auto label = calendar.patternFormatter(step.format);
    const Date start = axis.dateAt(0).addingSeconds(-7 * kSecondsPerDay);
    const Date end = axis.dateAt(axis.viewWidth).addingSeconds(7 * kSecondsPerDay);
    Date tick = roundToComponent(calendar, start, step.unit, step.multiple);
    for (int n = 0; tick <= end && n < kMaxTicks; ++n) {
        const double x = axis.xOf(tick);
        if (x > -50 && x < axis.viewWidth + 50) out.push_back({x, tick, label(tick)});
        // A step the calendar cannot take ends the walk.
        const auto next = calendar.adding(step.unit, step.multiple, tick);
        // A next tick that is not later would keep the walk in place until the step cap.
        if (!next || *next <= tick) break;
        tick = *next;
    }
    return out;
}

double noDataWidth(const Axis& axis) {
    const double x = axis.xOf(axis.earliestDate);
    return x > 0 ? x : 0;
}

double needleCaptionLeft(double needleX, double captionWidth, double clearFromX) {
    const double centred = needleX - captionWidth / 2;
    // With the needle at 400, a caption of 100 and the buttons at 420, centring gives 350 but the
    // limit is 316, so the caption ends at 416. The floor of 0 is applied last: on a strip too
    // narrow for both, the left edge wins over the gap.
    return std::max(0.0, std::min(centred, clearFromX - 4 - captionWidth));
}

}  // namespace ombrel::timeline
