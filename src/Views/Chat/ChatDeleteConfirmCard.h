#pragma once

#include "App/Chat/ChatPanelViewModel.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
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

/// The question before a chat is deleted, over a view of the chats (the chat panel, the
/// chats list): a card over `overlay` that names the chat and says whether it runs now.
/// A yes deletes the chat through `model`, then calls what the view does after; either
/// answer takes the card down on the next turn (its own button's click is still being
/// handled). Asking again while a card is up puts the new question in its place.
class ChatDeleteConfirmation {
public:
    ChatDeleteConfirmation(Gtk::Overlay& overlay, ombrel::chat::ChatPanelViewModel& model);
    ~ChatDeleteConfirmation();
    ChatDeleteConfirmation(const ChatDeleteConfirmation&) = delete;
    ChatDeleteConfirmation& operator=(const ChatDeleteConfirmation&) = delete;

    void ask(const ombrel::chat::list_derivation::Summary& conversation, std::function<void()> afterDelete = {});
    /// Takes the card down on the next turn (nothing when none is up).
    void close();
    ChatDeleteConfirmCard* card() const { return card_.get(); }

private:
    Gtk::Overlay& overlay_;
    ombrel::chat::ChatPanelViewModel& model_;
    std::unique_ptr<ChatDeleteConfirmCard> card_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views::chat
