#pragma once

#include "App/Chat/ChatPanelViewModel.h"
#include "Views/Chat/ChatDeleteConfirmCard.h"
#include "Views/Chat/ChatInputBar.h"
#include "Views/Chat/ChatSessionBody.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/overlay.h>
#include <gtkmm/popover.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel::views::chat {

/// The agent chat beside the page: a header with the conversation menu (New Chat, the
/// recent conversations with their marks, View All, Delete This Chat) titled with the
/// conversation on show and a close button; then the conversation, or, with none, the
/// empty state with its suggestion pills and the backend's message; and the input bar.
/// Escape stops a running agent. Every action is a call on the panel's model.
class ChatPanelView : public Gtk::Overlay {
public:
    static constexpr int kWidth = 360;

    ChatPanelView(ombrel::chat::ChatPanelViewModel& model, app::ChatPermissionPrompts& prompts,
                  app::ChatOrganiseReview& organise);
    ~ChatPanelView() override;

    std::function<void()> onClose;
    std::function<void()> onViewAll;
    /// A link clicked in a reply, for the map to open.
    std::function<void(const Url&)> onOpenLink;

    /// The panel came on screen: the field takes the focus.
    void shown();
    /// Escape's rule: stops the agent of the conversation on show when it runs (no
    /// Organise run, no delete card). Whether it did.
    bool stopOnEscape();

    /// Where the suggestion pills go in the empty state.
    Gtk::Box& suggestionSlot() { return pills_; }
    ChatInputBar& inputBar() { return input_; }
    ChatSessionBody* sessionBody() { return body_.get(); }
    std::string titleText() const { return title_.get_text(); }
    Gtk::MenuButton& menuButton() { return menu_; }
    /// The menu's items as shown, in order (for the tests and the menu's own build).
    std::vector<Gtk::Button*> menuItems() const;
    std::optional<std::string> backendErrorText() const;
    ChatDeleteConfirmCard* deleteCard() { return deletion_.card(); }
    /// Asks to delete the conversation on show (the menu's "Delete This Chat").
    void confirmDeleteDisplayed();

private:
    void refresh();
    void rebuildMenu();
    void showBody();

    ombrel::chat::ChatPanelViewModel& model_;
    app::ChatPermissionPrompts& prompts_;
    app::ChatOrganiseReview& organise_;
    Gtk::Box root_{Gtk::Orientation::VERTICAL};
    Gtk::Box header_{Gtk::Orientation::HORIZONTAL, 8};
    Gtk::MenuButton menu_;
    Gtk::Box menuLabel_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::Label title_;
    Gtk::Popover popover_;
    Gtk::Box menuBox_{Gtk::Orientation::VERTICAL, 2};
    std::vector<std::unique_ptr<Gtk::Widget>> menuWidgets_;
    Gtk::Box headerSpacer_;
    Gtk::Button close_;
    Gtk::Box content_{Gtk::Orientation::VERTICAL};
    Gtk::ScrolledWindow emptyScroll_;
    Gtk::Box empty_{Gtk::Orientation::VERTICAL, 6};
    Gtk::Box pills_{Gtk::Orientation::VERTICAL, 8};
    Gtk::Box error_{Gtk::Orientation::HORIZONTAL, 6};
    Gtk::Label errorText_;
    std::unique_ptr<ChatSessionBody> body_;
    ChatInputBar input_;
    Gtk::Box edge_;
    ChatDeleteConfirmation deletion_{*this, model_};
    std::shared_ptr<ombrel::chat::ChatSession> bodySession_;
    bool bodyWasRunning_ = false;
    sigc::connection modelChanged_;
    sigc::connection sessionChanged_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ombrel::views::chat
