#pragma once

#include "App/Timeline/TimelineScale.h"
#include "Platform/Date.h"

namespace ombrel {

/// The timeline's own state: the zoom (points per day) and how far the axis is pulled
/// right of the present. The instant under the needle follows from them and from now;
/// the owner holds the selected date and the present flag. Every operation takes the
/// current time and the earliest date with data, so tests drive it without a clock.
/// Main thread only.
class TimelineSliderModel {
public:
    static constexpr double kInitialPixelsPerDay = 150;
    static constexpr double kMinPixelsPerDay = 1.5;
    static constexpr double kMaxPixelsPerDay = 300;
    static constexpr double kButtonZoomFactor = 1.5;
    static constexpr double kWheelZoomFactor = 1.08;
    /// A selected date closer to now than this counts as the present.
    static constexpr double kPresentToleranceSeconds = 60;
    /// How far past the earliest date the axis may be pulled (the shaded no-data part).
    static constexpr double kOverscroll = 50;

    struct Selection {
        Date date;
        bool isPresent = true;
        bool operator==(const Selection&) const = default;
    };

    double pixelsPerDay() const { return pixelsPerDay_; }
    double dragOffset() const { return dragOffset_; }
    double lastDragOffset() const { return lastDragOffset_; }
    TimelineScaleLevel scaleLevel() const { return timeline::scaleLevel(pixelsPerDay_); }

    /// The instant under the needle: now − offset in days, clamped to [earliest, now].
    Selection selection(const Date& now, const Date& earliest) const;

    /// One drag step (points; to the right pulls towards the past), clamped to the
    /// present and to 50 points past the earliest date. Returns the new selection.
    Selection drag(double deltaX, const Date& now, const Date& earliest);
    void endDrag() { lastDragOffset_ = dragOffset_; }
    /// The buttons: one 1.5× step; the needle keeps its instant.
    void zoomIn();
    void zoomOut();
    /// One wheel notch: an 8 % step out for a positive delta, in otherwise; the needle
    /// keeps its instant. Returns the selection to report again.
    Selection scrollWheel(double delta, const Date& now, const Date& earliest);
    /// Back to the present: the axis at rest.
    void returnToPresent();
    /// The owner changed the selected date (a restore, a picked page): the axis moves
    /// so that the needle stands on it, and the next step starts from there.
    void follow(const Date& selected, bool isPresent, const Date& now);

private:
    void zoomBy(double factor);

    double pixelsPerDay_ = kInitialPixelsPerDay;
    double dragOffset_ = 0;
    double lastDragOffset_ = 0;
};

}  // namespace ombrel
