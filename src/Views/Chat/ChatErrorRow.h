#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace ombrel::views::chat {

/// A failure in the conversation: what happened, in words, with the warning sign, and
/// "Retry" while the request it ended may be sent again.
class ChatErrorRow : public Gtk::Box {
public:
    explicit ChatErrorRow(std::function<void()> onRetry);

    void show(const std::string& message, bool offersRetry);
    std::string text() const { return label_.get_text(); }
    bool offersRetry() const { return retry_.get_visible(); }
    Gtk::Button& retryButton() { return retry_; }

private:
    Gtk::Box line_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Image icon_;
    Gtk::Label label_;
    Gtk::Button retry_{"Retry"};
};

}  // namespace ombrel::views::chat
