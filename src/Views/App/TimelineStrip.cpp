/*
 * Keeps a slider and a past-date banner in step with the window's model. A selection on the slider
 * is written to the model, and refresh() copies the model's date and present flag back into both
 * widgets. The model therefore holds the state, and the strip keeps no copy.
 */
#include "Views/App/TimelineStrip.h"

#include "App/Timeline/TimelinePositionPrefetch.h"
#include "Platform/Log.h"

namespace ombrel::app {

TimelineStrip::TimelineStrip(BrowserWindowModel& content)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0), content_(content),
      banner_(std::make_unique<views::HistoricalModeBanner>()) {
    set_hexpand(true);
    append(slider_);
    slider_.onSelectionChanged = [this](const Date& date, bool isPresent) {
        content_.setViewingPresent(isPresent, date);
    };
    // Stored canvas positions around the date are fetched ahead, off the main thread.
    slider_.onDateChanged = [](const Date& date) { timeline_position_prefetch::around(date); };
    slider_.onDragEnded = [this](const Date& date, bool isPresent) { logShown(date, isPresent); };
    banner_->onReturnToNow = [this] {
        slider_.returnToPresent();
        // With the flag true logShown() writes "now", so the date passed here never reaches the
        // log.
        logShown(content_.state().timelineDate, true);
    };
    banner_->set_valign(Gtk::Align::END);
    banner_->set_visible(false);
    refresh();
}

void TimelineStrip::logShown(const Date& date, bool isPresent) const {
    std::string line = std::string("🕰️ Timeline: map as of ") + (isPresent ? "now" : date.toIso8601());
    if (topicsOnView) line += ": " + std::to_string(topicsOnView()) + " topics";
    platform::logLine(line);
}

void TimelineStrip::refresh() {
    const auto& s = content_.state();
    // With no earliest date the slider keeps the bound it had.
    if (const auto earliest = content_.mapEarliestDate()) slider_.setEarliestDate(*earliest);
    slider_.setSelection(s.timelineDate, s.isViewingPresent);
    const bool past = !s.isViewingPresent;
    // Set before the banner is shown, so it does not appear with an earlier date.
    if (past) banner_->setDate(s.timelineDate);
    if (banner_->get_visible() != past) banner_->set_visible(past);
    if (returnButton().get_visible() != past) returnButton().set_visible(past);
}

}  // namespace ombrel::app
