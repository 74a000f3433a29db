#pragma once

#include "App/BrowserWindowModel.h"

#include <gtkmm/widget.h>

#include <functional>
#include <memory>

namespace ombrel::app {

/// A prompt card laid over the window (the historical page, the default browser, the
/// updates, the migration, the map sheets): its widget, built for its layer from the
/// window's model, and how it brings its changing parts up to date. Its buttons answer
/// through the model on the next turn (the card may be taken down by its own answer).
struct OverlayPromptCard {
    std::unique_ptr<Gtk::Widget> widget;
    /// Brings the card's changing parts up to date (none: it never changes).
    std::function<void()> refresh;

    /// Whether the layer is one of these cards (the others have views of their own).
    static bool isPromptLayer(OverlayLayer layer);
    /// The card of `layer`; no widget when the state holds nothing for it.
    static OverlayPromptCard make(BrowserWindowModel& model, OverlayLayer layer);
};

}  // namespace ombrel::app
