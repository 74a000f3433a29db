/*
 * These tests check the timeline's geometry as plain functions of a zoom in points per day, a
 * calendar or an axis, and then the slider model that turns drags and zooms into a selected date.
 * Tests about local midnights and whole steps read the Berlin calendar with an en_US locale. The
 * others count in 24-hour days from one fixed instant, so their results do not depend on when or
 * where they run. The last test covers the caption under the needle, worked out from three
 * horizontal positions alone.
 */
#include "App/Timeline/TimelineScale.h"
#include "App/Timeline/TimelineSliderModel.h"
#include "Platform/LocalCalendar.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using platform::CalendarUnit;
using platform::LocalCalendar;

namespace {

// Seconds in a 24-hour day. A local day can be shorter or longer when the clocks change, so
// expected local midnights are built with local() and not by adding this.
constexpr double kDay = 86'400.0;

// Berlin: the clocks go forward at 02:00 on 29 March 2026 and back at 03:00 on 25 October.
LocalCalendar& berlin() {
    // Built on the first call and then shared by the tests. The locale is fixed because tick
    // labels such as "Mar 29" are compared as text.
    static LocalCalendar calendar("Europe/Berlin", "en_US");
    return calendar;
}

// The result is dereferenced unchecked, so the fields have to name a time the calendar can
// resolve.
Date local(int y, int mo, int d, int h = 0, int mi = 0) { return *berlin().date(y, mo, d, h, mi); }

}  // namespace

// Eighty points cover 80 / pixelsPerDay days, and the rows sit on both sides of the limits. 160
// gives exactly half a day and is already days, while 160.0001 falls just under it and is still
// hours. 29 days is the last whole number read as weeks, 30 begins months, and 365 is years.
TEST(TimelineScale, TheLevelFollowsTheDaysUnderEightyPoints) {
    const struct {
        double pixelsPerDay;
        TimelineScaleLevel level;
        const char* name;
    } cases[] = {
        {300, TimelineScaleLevel::hours, "Hours"},   {160.0001, TimelineScaleLevel::hours, "Hours"},
        {160, TimelineScaleLevel::days, "Days"},     {150, TimelineScaleLevel::days, "Days"},
        {80.0 / 7, TimelineScaleLevel::weeks, "Weeks"}, {80.0 / 29, TimelineScaleLevel::weeks, "Weeks"},
        {80.0 / 30, TimelineScaleLevel::months, "Months"}, {1.5, TimelineScaleLevel::months, "Months"},
        {80.0 / 365, TimelineScaleLevel::years, "Years"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timeline::scaleLevel(c.pixelsPerDay), c.level) << c.pixelsPerDay;
        EXPECT_STREQ(timeline::displayName(timeline::scaleLevel(c.pixelsPerDay)), c.name) << c.pixelsPerDay;
    }
}

// The spacing in days is 80 / pixelsPerDay, and the step has to be larger than that. At 300 it is
// 0.267 days, or 6.4 hours, so ticks come every 12 hours. At 80 it is exactly one day, which a
// one-day step does not exceed, so two days are taken. At 0.01 it is 8000 days, more than five
// years, and the five-year step is used all the same.
TEST(TimelineScale, TheTickStepIsTheFirstRowItsSpacingIsStrictlyBelow) {
    const struct {
        double pixelsPerDay;
        CalendarUnit unit;
        int multiple;
        const char* format;
    } cases[] = {
        {2000, CalendarUnit::hour, 1, "HH:mm"}, {300, CalendarUnit::hour, 12, "HH:mm"},
        {150, CalendarUnit::day, 1, "MMM d"},   {80, CalendarUnit::day, 2, "MMM d"},  // m exactly 1
        {10, CalendarUnit::day, 14, "MMM d"},   {1.5, CalendarUnit::month, 2, "MMM yyyy"},
        {0.5, CalendarUnit::month, 6, "MMM yyyy"}, {0.25, CalendarUnit::year, 1, "yyyy"}, {0.2, CalendarUnit::year, 2, "yyyy"},
        {0.01, CalendarUnit::year, 5, "yyyy"},
    };
    for (const auto& c : cases) {
        const auto step = timeline::tickInterval(80, c.pixelsPerDay);
        EXPECT_EQ(step, (timeline::TickInterval{c.unit, c.multiple, c.format})) << c.pixelsPerDay;
    }
}

// Rounding goes down to a multiple counted from the start of the enclosing unit. Days count from
// the 1st: 18 June is 17 days in, two whole weeks fit, so the result is 1 + 14 = 15. Months count
// from January: August is seven months in, two whole quarters fit, so the result is July. Years
// are multiples of the number itself, so 2026 in fives gives 2025.
TEST(TimelineScale, TheWalkStartsAtAWholeStepOfTheCalendar) {
    const struct {
        const char* what;
        Date date;
        CalendarUnit unit;
        int multiple;
        Date expected;
    } cases[] = {
        {"start of the hour", local(2026, 6, 3, 14, 47), CalendarUnit::hour, 1, local(2026, 6, 3, 14)},
        {"six hours", local(2026, 6, 3, 14, 47), CalendarUnit::hour, 6, local(2026, 6, 3, 12)},
        {"twelve hours", local(2026, 6, 3, 11, 59), CalendarUnit::hour, 12, local(2026, 6, 3, 0)},
        // 02:00 does not exist on the day the clocks go forward: the next existing time.
        {"a skipped hour", local(2026, 3, 29, 3, 30), CalendarUnit::hour, 2, local(2026, 3, 29, 3)},
        {"start of the day", local(2026, 6, 3, 14, 47), CalendarUnit::day, 1, local(2026, 6, 3)},
        {"weeks from the 1st", local(2026, 6, 18, 9), CalendarUnit::day, 7, local(2026, 6, 15)},
        {"fortnights", local(2026, 6, 30, 9), CalendarUnit::day, 14, local(2026, 6, 29)},
        {"two months", local(2026, 6, 3), CalendarUnit::month, 2, local(2026, 5, 1)},
        {"quarters", local(2026, 8, 31), CalendarUnit::month, 3, local(2026, 7, 1)},
        {"start of the year", local(2026, 8, 31), CalendarUnit::year, 1, local(2026, 1, 1)},
        {"five years", local(2026, 8, 31), CalendarUnit::year, 5, local(2025, 1, 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(timeline::roundToComponent(berlin(), c.date, c.unit, c.multiple), c.expected)
            << c.what << ": " << c.date.toIso8601();
}

// Daily ticks across the day the clocks go forward: each at local midnight, labelled in
// the locale's pattern, the short day 23 hours wide on the axis.
TEST(TimelineScale, DailyTicksStandAtLocalMidnightAcrossAClockChange) {
    // The needle stands for now at x = 900, so at 150 points a day the left edge lies about six
    // days back. That puts the day of the clock change well inside the strip.
    timeline::Axis axis;
    axis.now = local(2026, 3, 30, 12);
    axis.earliestDate = local(2026, 1, 1);
    axis.pixelsPerDay = 150;
    axis.viewWidth = 1000;
    axis.needleX = 900;
    const auto ticks = timeline::ticks(axis, berlin());
    ASSERT_FALSE(ticks.empty());
    const timeline::Tick* march29 = nullptr;
    const timeline::Tick* march30 = nullptr;
    for (const auto& tick : ticks) {
        // Reading the hour back through the calendar catches a walk that adds 24 hours at a time,
        // which would land on 01:00 once the clocks have gone forward.
        const auto f = berlin().fields(tick.date);
        EXPECT_EQ(f.hour, 0) << tick.label;
        EXPECT_EQ(f.minute, 0) << tick.label;
        if (tick.label == "Mar 29") march29 = &tick;
        if (tick.label == "Mar 30") march30 = &tick;
        // Ticks may stand a little outside the strip, but less than 50 points past either edge.
        EXPECT_GT(tick.x, -50);
        EXPECT_LT(tick.x, axis.viewWidth + 50);
    }
    ASSERT_NE(march29, nullptr);
    ASSERT_NE(march30, nullptr);
    // 150 * 23 / 24 is 143.75 points: the axis is linear in elapsed time, not in calendar days.
    EXPECT_NEAR(march30->x - march29->x, 150.0 * 23 / 24, 1e-6) << "the day of the change has 23 hours";
    EXPECT_NEAR(march30->x, 900 - 150 * 0.5, 1e-6) << "noon now: midnight half a day left of the needle";
}

// Two days back lies at 900 - 2 * 150 = 600, so 600 points are shaded. Thirty days back lies at
// 900 - 4500 = -3600, left of the strip, and the width has to be 0 rather than negative.
TEST(TimelineScale, TheRegionBeforeTheFirstDataIsShadedOnlyWhenItIsOnScreen) {
    timeline::Axis axis;
    axis.now = Date::fromUnixSeconds(1'800'000'000);
    axis.pixelsPerDay = 150;
    axis.viewWidth = 1000;
    axis.needleX = 900;
    axis.earliestDate = axis.now.addingSeconds(-2 * kDay);
    EXPECT_NEAR(timeline::noDataWidth(axis), 600, 1e-6);
    axis.earliestDate = axis.now.addingSeconds(-30 * kDay);
    EXPECT_EQ(timeline::noDataWidth(axis), 0);
    // dateAt() undoes xOf() even for a position far off screen.
    EXPECT_NEAR(axis.dateAt(axis.xOf(axis.earliestDate)).unixSeconds(), axis.earliestDate.unixSeconds(), 1e-3);
}

// A new model starts at 150 points a day and each step multiplies or divides by 1.5. The second
// step in would give 337.5 and is held at 300, where the third stays.
TEST(TimelineSliderModel, ZoomStepsStopAtTheirBoundsAndKeepTheNeedlesInstant) {
    const Date now = Date::fromUnixSeconds(1'800'000'000), earliest = now.addingSeconds(-400 * kDay);
    TimelineSliderModel model;
    const auto before = model.drag(300, now, earliest);  // two days back
    EXPECT_NEAR(now.secondsSince(before.date), 2 * kDay, 1e-3);
    const double inSteps[] = {225, 300, 300};
    for (const double expected : inSteps) {
        model.zoomIn();
        EXPECT_NEAR(model.pixelsPerDay(), expected, 1e-9);
        // zoomIn() is given no dates, so the needle's instant holds only if the drag offset grows
        // with the zoom: 300 points at 150 a day and 450 at 225 are both two days.
        EXPECT_NEAR(now.secondsSince(model.selection(now, earliest).date), 2 * kDay, 1e-3);
    }
    TimelineSliderModel out;
    const double outSteps[] = {100, 66.6667, 44.4444};
    for (const double expected : outSteps) {
        out.zoomOut();
        EXPECT_NEAR(out.pixelsPerDay(), expected, 1e-3);
    }
    // Far more steps than needed to reach the lower bound. The comparison is exact, so the value
    // has to be set to the bound and not merely come near it.
    for (int i = 0; i < 30; ++i) out.zoomOut();
    EXPECT_EQ(out.pixelsPerDay(), TimelineSliderModel::kMinPixelsPerDay);
    const auto wheel = model.scrollWheel(1, now, earliest);
    // A positive notch zooms out by a factor of 1.08, starting here from the upper bound of 300.
    EXPECT_NEAR(model.pixelsPerDay(), 300 / 1.08, 1e-9);
    EXPECT_NEAR(now.secondsSince(wheel.date), 2 * kDay, 1e-3) << "the wheel zooms, it never pans";
}

// A negative drag would lead into the future and is held at 0. A huge one stops at ten days of 150
// points plus 50 more, yet the date reported there is the earliest one, not a time before it.
TEST(TimelineSliderModel, DragsStopAtThePresentAndJustPastTheFirstData) {
    const Date now = Date::fromUnixSeconds(1'800'000'000), earliest = now.addingSeconds(-10 * kDay);
    TimelineSliderModel model;
    auto s = model.drag(-40, now, earliest);
    EXPECT_EQ(model.dragOffset(), 0);
    EXPECT_EQ(s.date, now);
    EXPECT_TRUE(s.isPresent);
    s = model.drag(1e6, now, earliest);
    EXPECT_NEAR(model.dragOffset(), 10 * 150 + 50, 1e-6);
    EXPECT_EQ(s.date, earliest);
    EXPECT_FALSE(s.isPresent);
    // With no data the axis moves at most 50 points and the date stays now.
    TimelineSliderModel empty;
    // Passing now as the earliest date is how a map without data looks to the model.
    s = empty.drag(500, now, now);
    EXPECT_EQ(empty.dragOffset(), 50);
    EXPECT_EQ(s.date, now);
    EXPECT_TRUE(s.isPresent);
    // Within a minute of now counts as the present.
    const struct {
        double secondsBack;
        bool present;
    } near[] = {{59, true}, {61, false}};
    for (const auto& c : near) {
        TimelineSliderModel m;
        // The seconds are turned into points at the starting zoom: 59 s is about 0.1 point. Each
        // case has a new model, so no offset carries over from the one before.
        EXPECT_EQ(m.drag(c.secondsBack / kDay * 150, now, earliest).isPresent, c.present) << c.secondsBack;
    }
}

// A date set from outside (a restore, a picked page) moves the axis with it: the next
// wheel notch reports that date again instead of jumping back to where the axis was.
TEST(TimelineSliderModel, ADateSetFromOutsideMovesTheAxis) {
    const Date now = Date::fromUnixSeconds(1'800'000'000), earliest = now.addingSeconds(-30 * kDay);
    TimelineSliderModel model;
    model.drag(150, now, earliest);  // one day back
    const Date outside = now.addingSeconds(-5 * kDay);
    model.follow(outside, false, now);
    EXPECT_NEAR(model.dragOffset(), 5 * 150, 1e-6);
    // The notch changes the zoom, so the date survives only if follow() stored an offset that
    // matches it at the old zoom.
    EXPECT_NEAR(model.scrollWheel(-1, now, earliest).date.unixSeconds(), outside.unixSeconds(), 1e-3);
    model.follow(now, true, now);
    EXPECT_EQ(model.dragOffset(), 0);
    // Both offsets go back to zero when the present is followed, not just the visible one.
    EXPECT_EQ(model.lastDragOffset(), 0);
    model.drag(300, now, earliest);
    model.returnToPresent();
    EXPECT_EQ(model.selection(now, earliest).date, now);
}

// The needle stands 100 from the right edge of a 400-wide strip, the zoom buttons
// begin at 336: a caption centred on the needle that would reach them ends 4 before.
TEST(TimelineNeedleCaption, CentredUnderTheNeedleUnlessThatReachesTheZoomButtons) {
    // The caption's right end may reach 336 - 4 = 332. Centring the 130-wide one puts its left at
    // 300 - 65 = 235 and its end at 365, so it moves to 332 - 130 = 202. The 400-wide one would
    // begin at -68 and is held at 0.
    struct Case {
        const char* what;
        double width;
        double left;
    };
    const Case cases[] = {
        {"\"Now\"", 24, 288},                 // centred: 300 - 12
        {"a caption that just fits", 64, 268},  // ends at 332
        {"a long date", 130, 202},            // would end at 365: ends at 332
        {"wider than the strip's room", 400, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ombrel::timeline::needleCaptionLeft(300, c.width, 336), c.left) << c.what;
}
