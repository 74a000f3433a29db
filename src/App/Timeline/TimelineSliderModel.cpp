/*
 * Holds the needle's instant as a pull in points plus a zoom, so dividing one by the other gives
 * days before now. Dragging changes the pull, zooming rescales it so the days stay the same, and
 * following a date sets it outright.
 */
#include "App/Timeline/TimelineSliderModel.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

using timeline::kSecondsPerDay;

TimelineSliderModel::Selection TimelineSliderModel::selection(const Date& now, const Date& earliest) const {
    const Date candidate = now.addingSeconds(-dragOffset_ / pixelsPerDay_ * kSecondsPerDay);
    // The cap at now comes last, so it wins even if `earliest` is later.
    const Date date = std::min(now, std::max(earliest, candidate));
    return {date, std::abs(now.secondsSince(date)) < kPresentToleranceSeconds};
}

TimelineSliderModel::Selection TimelineSliderModel::drag(double deltaX, const Date& now, const Date& earliest) {
    const double proposed = dragOffset_ + (std::isfinite(deltaX) ? deltaX : 0.0);
    const double maxOffset = std::max(0.0, now.secondsSince(earliest)) / kSecondsPerDay * pixelsPerDay_;
    // With 10 days of data at 150 points a day the pull may reach 1550; over the last 50 the
    // selection stays at `earliest`.
    dragOffset_ = std::max(0.0, std::min(maxOffset + kOverscroll, proposed));
    return selection(now, earliest);
}

void TimelineSliderModel::zoomBy(double factor) {
    const double days = dragOffset_ / pixelsPerDay_;
    // Clamped before the pull is rescaled, so the needle keeps its instant at the zoom limits too.
    pixelsPerDay_ = std::clamp(pixelsPerDay_ * factor, kMinPixelsPerDay, kMaxPixelsPerDay);
    dragOffset_ = days * pixelsPerDay_;
    lastDragOffset_ = dragOffset_;
}

void TimelineSliderModel::zoomIn() { zoomBy(kButtonZoomFactor); }
void TimelineSliderModel::zoomOut() { zoomBy(1.0 / kButtonZoomFactor); }

TimelineSliderModel::Selection TimelineSliderModel::scrollWheel(double delta, const Date& now, const Date& earliest) {
    zoomBy(delta > 0 ? 1.0 / kWheelZoomFactor : kWheelZoomFactor);
    return selection(now, earliest);
}

void TimelineSliderModel::returnToPresent() { dragOffset_ = lastDragOffset_ = 0; }

void TimelineSliderModel::follow(const Date& selected, bool isPresent, const Date& now) {
    const double days = isPresent ? 0.0 : std::max(0.0, now.secondsSince(selected)) / kSecondsPerDay;
    dragOffset_ = lastDragOffset_ = days * pixelsPerDay_;
}

}  // namespace ombrel
