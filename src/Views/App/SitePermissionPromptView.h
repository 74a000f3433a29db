#pragma once

#include "App/RootSeams.h"

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

namespace ombrel::views {

/// The banner in which the user answers one site's request: its symbol, what the site
/// asks, and "Don't Allow", "Allow" and a close button (no decision). Each press
/// reports once; the banner stores nothing.
class SitePermissionPromptView : public Gtk::Box {
public:
    SitePermissionPromptView(const std::string& domain, const std::string& capability,
                             std::function<void(std::optional<app::SitePermissionAnswer>)> onDecision);

    Gtk::Button& allowButton() { return allow_; }
    Gtk::Button& denyButton() { return deny_; }
    Gtk::Button& closeButton() { return close_; }

private:
    Gtk::Image symbol_;
    Gtk::Box texts_{Gtk::Orientation::VERTICAL, 2};
    Gtk::Label title_;
    Gtk::Label subtitle_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Button deny_{"Don't Allow"};
    Gtk::Button allow_{"Allow"};
    Gtk::Button close_;
};

}  // namespace ombrel::views
