#pragma once

#include "App/Timeline/TimelineSliderModel.h"
#include "Platform/LocalCalendar.h"

#include <gdkmm/rectangle.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <sigc++/connection.h>

#include <functional>
#include <optional>
#include <string>

namespace ombrel::views {

/// The strip under the map with which the user moves the map to a past instant: a time
/// axis that slides under a fixed red needle 100 points from the right edge, a label of
/// the zoom level, and zoom buttons. Dragging the axis moves through time (a drag that
/// starts on the strip keeps driving it until the button is released); the wheel and the
/// buttons zoom. 50 points tall. The owner holds the selected date and the present flag:
/// the strip writes them through `onSelectionChanged` and tells each new date to
/// `onDateChanged`. Main thread only.
class TimelineSlider : public Gtk::Overlay {
public:
    static constexpr int kHeight = 50;
    static constexpr double kNeedleRightMargin = 100;

    TimelineSlider();
    ~TimelineSlider() override;

    /// The first instant with data: the axis and the date stop there.
    void setEarliestDate(const Date& date);
    /// The owner's selected date and present flag. A value the strip did not write
    /// itself (a restore, a jump back to the present) moves the axis to it.
    void setSelection(const Date& date, bool isPresent);

    std::function<void(const Date& date, bool isPresent)> onSelectionChanged;
    std::function<void(const Date&)> onDateChanged;
    /// The end of a drag (the pointer released): the date the map settles on.
    std::function<void(const Date&, bool isPresent)> onDragEnded;

    /// The banner's button: the present again, the axis at rest.
    void returnToPresent();

    /// What the needle's caption reads: "Now", or the date in the locale's medium date
    /// and short time styles.
    std::string captionText() const;
    /// "Hours", "Days", "Weeks", "Months" or "Years".
    std::string levelText() const;
    const TimelineSliderModel& model() const { return model_; }
    /// Where the needle's caption (its background included) was last drawn, in the strip.
    Gdk::Rectangle captionBounds() const { return captionBounds_; }
    Gtk::Button& zoomInButton() { return zoomIn_; }
    Gtk::Button& zoomOutButton() { return zoomOut_; }

    /// The gestures' steps, as the controllers deliver them.
    void dragStep(double deltaX);
    void dragEnd();
    /// One wheel event; true when it was taken (|delta| > 0.1).
    bool scrollStep(double deltaY);

private:
    void draw(const Cairo::RefPtr<Cairo::Context>& cr, int width, int height);
    void report(const TimelineSliderModel::Selection& selection);
    void startClock();

    platform::LocalCalendar calendar_;
    TimelineSliderModel model_;
    Date earliest_ = Date::now();
    Date selected_ = Date::now();
    bool present_ = true;
    std::optional<TimelineSliderModel::Selection> lastWritten_;
    bool dragging_ = false;
    double lastDragX_ = 0;
    Gtk::DrawingArea area_;
    Gtk::Box zoomRow_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Button zoomOut_;
    Gtk::Button zoomIn_;
    sigc::connection clock_;
    Gdk::Rectangle captionBounds_;
};

/// The strip over the bottom of the map while it shows a past instant: "Viewing: " and
/// the instant in the locale's long date and short time styles, and "Return to Now".
class HistoricalModeBanner : public Gtk::Box {
public:
    HistoricalModeBanner();
    void setDate(const Date& date);
    std::function<void()> onReturnToNow;
    std::string text() const;
    Gtk::Button& returnButton() { return return_; }
    /// The line that names the instant.
    Gtk::Label& label() { return *label_; }

private:
    platform::LocalCalendar calendar_;
    Gtk::Label* label_ = nullptr;
    Gtk::Button return_;
};

}  // namespace ombrel::views
