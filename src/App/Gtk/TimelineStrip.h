#pragma once

#include "App/ContentView.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <string>

namespace ombrel::app {

/// The strip under the map that says when the map is shown as of: "Now" while it shows
/// the present; otherwise the date and time of the past moment on view, a red needle
/// and a button back to the present. 50 px tall, as wide as the map. Main thread only.
class TimelineStrip : public Gtk::Box {
public:
    explicit TimelineStrip(ContentView& content);

    /// Reads the state again (the window calls it on every change of the root view).
    void refresh();

    std::string dateText() const { return date_.get_text(); }
    Gtk::Button& returnButton() { return return_; }

    /// What the strip writes for the map's date (`present`: the map shows today).
    static std::string describe(bool present, const Date& date);

private:
    static void installStyle();

    ContentView& content_;
    Gtk::DrawingArea needle_;
    Gtk::Label date_;
    Gtk::Button return_;
    bool past_ = false;
};

}  // namespace ombrel::app
