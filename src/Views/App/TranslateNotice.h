#pragma once

#include "App/RootState.h"

#include <gtkmm/label.h>

namespace ombrel::app {

/// The capsule at the top of the window telling that the page's language pair cannot be
/// translated yet, shown while the root view's state says so. It takes no clicks.
class TranslateNotice final : public Gtk::Label {
public:
    TranslateNotice();
    /// Shows the state's text (a default one when it has none) while the state asks.
    void render(const RootState& state);
};

}  // namespace ombrel::app
