#pragma once

#include "Platform/Published.h"

#include <gtkmm/box.h>
#include <gtkmm/spinner.h>

namespace ombrel {

/// Covers the page while a clicked link loads: the window's background with a small
/// spinner, fading in and out. It takes clicks only while it is up, so the page
/// below cannot be clicked by accident in between. Follows `shown`. Main thread only.
class LinkNavigationVeil final : public Gtk::Box {
public:
    explicit LinkNavigationVeil(Published<bool>& shown);
    ~LinkNavigationVeil() override;

    bool isUp() const { return up_; }

private:
    void show(bool up);

    Gtk::Spinner spinner_;
    sigc::connection shownChanges_;
    bool up_ = false;
};

}  // namespace ombrel
