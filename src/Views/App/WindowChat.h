#pragma once

#include "App/Chat/ChatPanelViewModel.h"
#include "App/Chat/WindowChatModel.h"
#include "Views/Chat/ChatConsoleView.h"
#include "Views/Chat/ChatPanelView.h"
#include "Views/Chat/SuggestionPillsView.h"

#include <gtkmm/box.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <vector>

namespace ombrel::app {

class BrowserWindowModel;

/// The agent chat in the window: the panel at the end of `row` (its model made over the
/// window's view model, with the suggestion pills of the empty chat), the all-chats
/// console over the page, shown as the chat's model (`WindowChatModel`) says and handing
/// it the user's commands. Its views go before its model.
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
    ombrel::chat::ChatPanelViewModel& model() { return model_->chat(); }
    views::chat::ChatPanelView& panel() { return *chatPanel_; }
    views::chat::ChatConsoleView* console() { return chatConsole_.get(); }
    bool hasUnread() const { return model_ && model_->hasUnread(); }

private:
    Gtk::Overlay& pageOverlay_;
    std::function<void()> refreshControlBar_;
    std::unique_ptr<WindowChatModel> model_;
    std::unique_ptr<views::chat::ChatPanelView> chatPanel_;
    std::unique_ptr<views::SuggestionPillsView> chatPills_;
    std::unique_ptr<views::chat::ChatConsoleView> chatConsole_;
    sigc::connection unreadChanged_;
    bool chatPanelShown_ = false;
};

}  // namespace ombrel::app
