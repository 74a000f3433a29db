#pragma once

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace ombrel::views::chat {

/// "Delete “title”?" over a dimmed backdrop, warning that a running chat is stopped
/// first; a click on the backdrop cancels.
class ChatDeleteConfirmCard : public Gtk::Box {
public:
    ChatDeleteConfirmCard(const std::string& title, bool isRunning, std::function<void()> onCancel,
                          std::function<void()> onDelete);

    static std::string explanation(bool isRunning);
    std::string headingText() const { return heading_.get_text(); }
    std::string explanationText() const { return explanation_.get_text(); }
    Gtk::Button& deleteButton() { return delete_; }
    Gtk::Button& cancelButton() { return cancel_; }

private:
    Gtk::Box card_{Gtk::Orientation::VERTICAL, 12};
    Gtk::Label heading_;
    Gtk::Label explanation_;
    Gtk::Box buttons_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::Box spacer_;
    Gtk::Button cancel_{"Cancel"};
    Gtk::Button delete_{"Delete"};
};

}  // namespace ombrel::views::chat
