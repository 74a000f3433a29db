#pragma once

#include "App/BrowserWindowModel.h"
#include "App/Chat/ChatOrganiseReview.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "Platform/LifetimeGuard.h"
#include "App/Suggestions/ChatPanelSuggestions.h"
#include "Views/Chat/ChatConsoleView.h"
#include "Views/Chat/ChatPanelView.h"
#include "Views/Chat/SuggestionPillsView.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel::app {

/// The agent chat in the window: the panel at the end of `row` (its model made over the
/// window's view model, with the suggestion pills of the empty chat), the all-chats
/// console over the page, and what the window's model asks of the chat (Organise,
/// regenerating an agent page, a fresh chat on a change of topic, the panel shown or
/// hidden, the arrival of a reply the user did not see). Its views go before its model.
class WindowChat {
public:
    /// `refreshControlBar`: the chat button's look changed (shown, or an unread reply).
    WindowChat(BrowserWindowModel& model, Gtk::Box& row, Gtk::Overlay& pageOverlay,
               std::function<void()> refreshControlBar);
    ~WindowChat();
    WindowChat(const WindowChat&) = delete;
    WindowChat& operator=(const WindowChat&) = delete;

    /// Shows or hides the panel and the console as the model's state says.
    void render();
    ombrel::chat::ChatPanelViewModel& model() { return *chatModel_; }
    views::chat::ChatPanelView& panel() { return *chatPanel_; }
    views::chat::ChatConsoleView* console() { return chatConsole_.get(); }
    bool hasUnread() const { return chatModel_ && chatModel_->hasUnread(); }

private:
    BrowserWindowModel& model_;
    Gtk::Overlay& pageOverlay_;
    std::function<void()> refreshControlBar_;
    /// What the chat says of an Organise proposal waiting for review.
    ChatOrganiseReview organiseReview_;
    std::unique_ptr<ombrel::chat::ChatPanelViewModel> chatModel_;
    std::unique_ptr<ChatPanelSuggestions> chatSuggestions_;
    std::unique_ptr<views::chat::ChatPanelView> chatPanel_;
    std::unique_ptr<views::SuggestionPillsView> chatPills_;
    std::unique_ptr<views::chat::ChatConsoleView> chatConsole_;
    std::vector<sigc::connection> chatConnections_;
    bool chatPanelShown_ = false;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
