#pragma once

#include "App/UserProblemMessage.h"
#include "Platform/NotificationCenter.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/infobar.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::app {

/// The message strip at the top of the window that tells the user of a failure
/// ("DatabaseLoadFailed", "mindmapSaveFailing", "DatabaseProblem"): shown when the
/// application posts one, replaced by the next, and gone when the user closes it or the
/// problem is over (saving works again, the file another program held is free).
class ProblemStrip : public Gtk::InfoBar {
public:
    /// `closed`: the user closed it (or the problem ended).
    explicit ProblemStrip(std::function<void()> closed);

    void show(const std::string& title, const std::string& message);
    /// With the problem's button, when it offers one (a press posts its notification).
    void show(const UserProblemMessage& problem);
    void dismiss();
    bool isShowing() const { return get_visible(); }
    std::string title() const { return title_.get_text(); }
    std::string message() const { return message_.get_text(); }
    Gtk::Button& actionButton() { return action_; }

private:
    std::function<void()> closed_;
    Gtk::Box text_{Gtk::Orientation::VERTICAL};
    Gtk::Label title_;
    Gtk::Label message_;
    Gtk::Button action_;
    /// What the button posts, and with what.
    std::string actionNotification_;
    std::string actionArgument_;
    std::vector<platform::ObserverToken> observers_;
};

/// The strip offering the AI set-up ("Set Up AI…") while the AI is off: no usable
/// backend, or a key the provider refused.
class AISetupNoticeStrip : public Gtk::InfoBar {
public:
    AISetupNoticeStrip(std::function<void()> setUp, std::function<void()> dismissed);

    /// Shows the notice's text, or hides the strip without one.
    void show(const std::optional<std::string>& notice);
    bool isShowing() const { return get_visible(); }
    std::string text() const { return text_.get_text(); }
    Gtk::Button& button() { return button_; }

private:
    Gtk::Label text_;
    Gtk::Button button_{"Set Up AI…"};
    std::optional<std::string> shown_;
};

}  // namespace ombrel::app
