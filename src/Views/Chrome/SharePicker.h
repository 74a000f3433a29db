#pragma once

#include "Platform/Url.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/popover.h>

namespace ombrel {

/// The share picker of one address, opened under the share button: "Copy Link" first,
/// which puts the address on the clipboard as text.
class SharePicker final : public Gtk::Popover {
public:
    explicit SharePicker(Url url);

    Gtk::Button& copyLinkButton() { return copyLink_; }

private:
    Url url_;
    Gtk::Box box_{Gtk::Orientation::VERTICAL, 0};
    Gtk::Button copyLink_;
};

}  // namespace ombrel
