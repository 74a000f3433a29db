/*
 * Puts the question before a deletion on top of a view and carries out the answer. ask() looks up
 * whether the chat runs, builds a card around two callbacks and adds it to the overlay; the card
 * itself knows nothing of the model. Both answers end in close(), which posts the removal to the
 * main scheduler.
 */
#include "Views/Chat/ChatDeleteConfirmCard.h"

#include "Platform/Scheduler.h"
#include "Views/Chat/ChatStyle.h"
#include "Views/ViewStyle.h"

#include <gtkmm/gestureclick.h>

namespace ombrel::views::chat {

std::string ChatDeleteConfirmCard::explanation(bool isRunning) {
    return isRunning ? "This chat is still running — it will be stopped, then permanently deleted. This cannot be undone."
                     : "The chat and its messages will be permanently deleted. This cannot be undone.";
}

ChatDeleteConfirmCard::ChatDeleteConfirmCard(const std::string& title, bool isRunning, std::function<void()> onCancel,
                                             std::function<void()> onDelete)
    : Gtk::Box(Gtk::Orientation::VERTICAL) {
    installChatStyle();
    add_css_class("ombrel-scrim");
    set_hexpand(true);
    set_vexpand(true);
    auto backdrop = Gtk::GestureClick::create();
    backdrop->signal_released().connect([this, onCancel](int, double x, double y) {
        // Only a click on the backdrop itself: the card's own clicks stay the card's.
        if (pick(x, y) == this && onCancel) onCancel();
    });
    add_controller(backdrop);
    centreCard(card_, "ombrel-card", 300);
    heading_.set_text("Delete “" + title + "”?");
    heading_.add_css_class("ombrel-chat-title");
    heading_.set_xalign(0);
    heading_.set_wrap(true);
    card_.append(heading_);
    explanation_.set_text(explanation(isRunning));
    explanation_.add_css_class("ombrel-chat-secondary");
    explanation_.set_wrap(true);
    explanation_.set_xalign(0);
    explanation_.set_max_width_chars(40);
    card_.append(explanation_);
    spacer_.set_hexpand(true);
    delete_.add_css_class("destructive-action");
    buttons_.append(spacer_);
    buttons_.append(cancel_);
    buttons_.append(delete_);
    card_.append(buttons_);
    append(card_);
    cancel_.signal_clicked().connect([onCancel] {
        if (onCancel) onCancel();
    });
    delete_.signal_clicked().connect([onDelete] {
        if (onDelete) onDelete();
    });
}

ChatDeleteConfirmation::ChatDeleteConfirmation(Gtk::Overlay& overlay, ombrel::chat::ChatPanelViewModel& model)
    : overlay_(overlay), model_(model) {}

// A removal still waiting in the scheduler shares this flag and does nothing once it is false.
ChatDeleteConfirmation::~ChatDeleteConfirmation() { *alive_ = false; }

void ChatDeleteConfirmation::ask(const ombrel::chat::list_derivation::Summary& conversation,
                                 std::function<void()> afterDelete) {
    const auto states = model_.sessionStatesById();
    const auto state = states.find(conversation.id);
    // A chat without a session state counts as not running. The state is read once, so the card
    // keeps its wording while it is up.
    const bool running = state != states.end() && state->second.isRunning;
    // The old card has to leave the overlay before the assignment below destroys it.
    if (card_) overlay_.remove_overlay(*card_);
    card_ = std::make_unique<ChatDeleteConfirmCard>(
        conversation.title, running, [this] { close(); },
        [this, id = conversation.id, afterDelete = std::move(afterDelete)] {
            // The deletion comes first, so afterDelete reads the model after it. close() only
            // posts, which matters because this callback is held by the card's own button and must
            // not be destroyed while it runs.
            model_.deleteConversation(id);
            if (afterDelete) afterDelete();
            close();
        });
    overlay_.add_overlay(*card_);
}

void ChatDeleteConfirmation::close() {
    platform::Scheduler::main().post([this, alive = alive_] {
        // Two calls of close() before the next turn post two removals; the second finds no card
        // and returns.
        if (!*alive || !card_) return;
        overlay_.remove_overlay(*card_);
        card_.reset();
    });
}

}  // namespace ombrel::views::chat
