#pragma once

#include "App/RootState.h"

#include <gtkmm/label.h>

namespace ombrel::app {

/// The capsule at the top of the window telling why the page could not be translated,
/// or which language model a translation downloads first, shown while the root view's
/// state says so. It takes no clicks.
class TranslateNotice final : public Gtk::Label {
public:
    TranslateNotice();
    /// Shows the state's text (a default one when it has none) while the state asks,
    /// else the download under way.
    void render(const RootState& state);
};

}  // namespace ombrel::app
