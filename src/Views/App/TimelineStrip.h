#pragma once

#include "App/BrowserWindowModel.h"
#include "Views/Timeline/TimelineSlider.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>
#include <memory>
#include <string>

namespace ombrel::app {

/// The timeline under the map, bound to the root view's timeline date and present flag:
/// dragging it moves the whole map to a past instant (the map pane shows the map as it
/// stood then), and the banner over the bottom of the map names that instant and offers
/// the way back. The window places the banner (`banner()`) over the map. Main thread only.
class TimelineStrip : public Gtk::Box {
public:
    static constexpr int kHeight = views::TimelineSlider::kHeight;
    explicit TimelineStrip(BrowserWindowModel& content);

    /// Reads the state again (the window calls it on every change of the root view).
    void refresh();

    /// The needle's caption: "Now", or the instant on view.
    std::string dateText() const { return slider_.captionText(); }
    /// The banner's "Return to Now"; shown only while a past instant is on view.
    Gtk::Button& returnButton() { return banner_->returnButton(); }
    views::TimelineSlider& slider() { return slider_; }
    views::HistoricalModeBanner& banner() { return *banner_; }
    /// How many topics the map shows as of the instant on view (for the log line at the
    /// end of a drag); unset, the line names only the instant.
    std::function<std::size_t()> topicsOnView;

private:
    void logShown(const Date& date, bool isPresent) const;

    BrowserWindowModel& content_;
    views::TimelineSlider slider_;
    std::unique_ptr<views::HistoricalModeBanner> banner_;
};

}  // namespace ombrel::app
