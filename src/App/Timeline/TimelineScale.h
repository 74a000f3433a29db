#pragma once

#include "Platform/Date.h"
#include "Platform/LocalCalendar.h"

#include <string>
#include <vector>

namespace ombrel {

/// The coarse zoom of the timeline, shown as a label on its strip.
enum class TimelineScaleLevel { hours, days, weeks, months, years };

/// The pure geometry of the timeline's axis: which zoom level a scale is, where ticks
/// fall and what they read. Positions count days of exactly 86,400 s from now; the
/// calendar (time zone, clock changes) decides only where ticks fall.
namespace timeline {

constexpr double kSecondsPerDay = 86'400.0;

/// "Hours", "Days", "Weeks", "Months" or "Years".
const char* displayName(TimelineScaleLevel level);
/// The level of a zoom: d = 80 / pixelsPerDay days under 80 points; below 0.5 hours,
/// below 7 days, below 30 weeks, below 365 months, else years.
TimelineScaleLevel scaleLevel(double pixelsPerDay);

/// The step between two ticks and how their labels read (a fixed date pattern).
struct TickInterval {
    platform::CalendarUnit unit = platform::CalendarUnit::day;
    int multiple = 1;
    std::string format;
    bool operator==(const TickInterval&) const = default;
};
/// The first step whose bound m = minTickSpacing / pixelsPerDay is strictly below.
TickInterval tickInterval(double minTickSpacing, double pixelsPerDay);

/// Where the tick walk starts for `date`: the start of its hour, day, month or year,
/// brought down to a whole multiple of the step within the day, month or year.
Date roundToComponent(const platform::LocalCalendar& calendar, const Date& date, platform::CalendarUnit unit,
                      int multiple);

/// The axis as drawn at one instant.
struct Axis {
    Date now;
    Date earliestDate;
    double pixelsPerDay = 150;
    double offset = 0;  // points the axis is pulled right of the present
    double viewWidth = 0;
    double needleX = 0;
    double minTickSpacing = 80;

    /// x of a date: needleX + offset − pixelsPerDay × days before now.
    double xOf(const Date& date) const;
    /// The date shown at x.
    Date dateAt(double x) const;
};

struct Tick {
    double x = 0;
    Date date;
    std::string label;
};
/// At most `kMaxTicks` steps from the left edge less a week to the right edge plus a
/// week; those within 50 points outside either edge are returned (the others are walked
/// but not drawn).
constexpr int kMaxTicks = 200;
std::vector<Tick> ticks(const Axis& axis, const platform::LocalCalendar& calendar);
/// The shaded width before the earliest date (0 when it lies at or left of the edge).
double noDataWidth(const Axis& axis);

/// Where the needle's caption starts (its left edge, its padding included): centred on
/// the needle at `needleX`, moved left as far as it takes to end 4 before `clearFromX`
/// (the zoom buttons' left edge), and never left of the strip's own left edge.
double needleCaptionLeft(double needleX, double captionWidth, double clearFromX);

}  // namespace timeline
}  // namespace ombrel
