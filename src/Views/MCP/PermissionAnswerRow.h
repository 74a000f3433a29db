#pragma once

#include "App/MCP/PermissionCardText.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include <functional>

namespace ombrel::views {

/// The answers under an agent's permission prompt, in one row: "Always deny" at the
/// leading edge, then the lasting allowance (`rememberLabel`: "Always allow", "Allow &
/// remember") and "Allow once", the suggested one, at the trailing edge. A press hands
/// its answer to `onAnswer`; the card around it says when the prompt hears of it and
/// styles the refusal its own way. Return is no answer: the card refuses it.
class PermissionAnswerRow : public Gtk::Box {
public:
    PermissionAnswerRow(const char* rememberLabel, std::function<void(app::PermissionAnswer)> onAnswer);

    Gtk::Button& alwaysDenyButton() { return alwaysDeny_; }
    Gtk::Button& alwaysAllowButton() { return alwaysAllow_; }
    Gtk::Button& allowOnceButton() { return allowOnce_; }

private:
    Gtk::Button alwaysDeny_{"Always deny"};
    Gtk::Box spacer_;
    Gtk::Button alwaysAllow_;
    Gtk::Button allowOnce_{"Allow once"};
};

}  // namespace ombrel::views
