#pragma once

#include "App/Autofill/AutofillPrompts.h"

#include <gtkmm/overlay.h>
#include <gtkmm/widget.h>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel::app {
enum class OverlayLayer;
}

namespace ombrel::views {

/// One autofill layer of the window's overlay stack: its widget and what brings it up
/// to date with the prompts' state.
struct AutofillOverlay {
    std::unique_ptr<Gtk::Widget> widget;
    std::function<void()> refresh;
};

/// Builds the autofill widget of `layer` (the saved-item popover beside the focused
/// field, the form banners, the save prompts), wired to `prompts`; none for a
/// layer autofill does not draw. `area` is the widget the overlay covers; `page` the
/// web view's, by which the popover is placed. Every answer acts on the next turn of
/// the main loop (the widget goes with it).
std::optional<AutofillOverlay> makeAutofillOverlay(app::OverlayLayer layer, AutofillPrompts prompts, Gtk::Overlay& area,
                                                   Gtk::Widget& page);

}  // namespace ombrel::views
