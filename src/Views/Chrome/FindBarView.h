#pragma once

#include "App/Chrome/FindBarController.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>

namespace ombrel {

/// The find-in-page strip laid over the top of the page viewer: a magnifier, the
/// search field, the match counter, previous and next, and close. Every edit searches
/// again; Return and Down go to the next occurrence, Up to the previous one, Escape
/// closes. The bar is made anew for each showing over the page viewer's web view at
/// that moment; `onClose` hides it and gives the page the keyboard. Main thread only.
class FindBarView final : public Gtk::Box {
public:
    explicit FindBarView(platform::WeakWebViewPtr webView);
    ~FindBarView() override;

    chrome::FindBarController& controller() { return controller_; }
    Gtk::Entry& field() { return field_; }
    Gtk::Label& counter() { return counter_; }
    Gtk::Button& previousButton() { return previous_; }
    Gtk::Button& nextButton() { return next_; }
    Gtk::Button& closeButton() { return close_; }

    /// Puts the keyboard in the search field.
    void focusField();

    /// The bar closed itself (close button, Escape).
    std::function<void()> onClose;

private:
    void refresh();

    chrome::FindBarController controller_;
    Gtk::Image magnifier_;
    Gtk::Entry field_;
    Gtk::Label counter_;
    Gtk::Box arrows_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Button previous_, next_, close_;
    Gtk::Box spacer_;
    bool settingText_ = false;
};

}  // namespace ombrel
