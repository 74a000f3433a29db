#pragma once

#include "App/Chrome/HoverTooltipState.h"

#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/popover.h>
#include <gtkmm/widget.h>

#include <memory>
#include <string>

namespace ombrel {

/// The application's hover tooltip for one view: when the pointer rests on the view
/// for 0.8 s a small label opens 20 px under the pointer (above it near the bottom of
/// the window), kept 4 px inside the window; it closes as soon as the pointer leaves
/// or the view leaves the screen. It never takes focus or clicks. Owned by whoever
/// owns the view and destroyed before it. Main thread only.
class HoverTooltip {
public:
    HoverTooltip(Gtk::Widget& view, std::string text);
    ~HoverTooltip();
    HoverTooltip(const HoverTooltip&) = delete;
    HoverTooltip& operator=(const HoverTooltip&) = delete;

    void setText(std::string text);
    /// The pointer came onto the view at `x`, `y` (view coordinates).
    void pointerEntered(double x, double y);
    const std::string& text() const { return text_; }
    /// The open tooltip, if any (for tests).
    Gtk::Popover* panel() { return panel_.get(); }
    chrome::HoverTooltipState& state() { return state_; }

private:
    void show();
    void hide();

    Gtk::Widget& view_;
    std::string text_;
    chrome::HoverTooltipState state_;
    Glib::RefPtr<Gtk::EventControllerMotion> motion_;
    double pointerX_ = 0.0;
    double pointerY_ = 0.0;
    std::unique_ptr<Gtk::Popover> panel_;
    sigc::connection unmapped_;
};

}  // namespace ombrel
