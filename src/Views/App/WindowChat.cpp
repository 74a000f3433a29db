// The agent chat in the window: the panel beside the page, the all-chats console over
// the page and the pills of the empty chat, over the window's chat model.

#include "Views/App/WindowChat.h"

#include "App/MCP/ChatPermissionPrompts.h"

namespace ombrel::app {

// The model is built first because the panel and the pills are constructed from parts of it. The
// panel stays in the row for the window's life and is only shown or hidden, while the console is
// created on demand by render().
WindowChat::WindowChat(BrowserWindowModel& model, Gtk::Box& row, Gtk::Overlay& pageOverlay,
                       std::function<void()> refreshControlBar)
    : pageOverlay_(pageOverlay),
      refreshControlBar_(std::move(refreshControlBar)),
      model_(std::make_unique<WindowChatModel>(model)) {
    chatPanel_ = std::make_unique<views::chat::ChatPanelView>(model_->chat(), app::ChatPermissionPrompts::shared(),
                                                              model_->organiseReview());
    chatPanel_->onClose = [this] { model_->closePanel(); };
    chatPanel_->onViewAll = [this] { model_->viewAll(); };
    chatPanel_->onOpenLink = [this](const Url& url) { model_->openLink(url); };
    chatPanel_->set_visible(false);
    row.append(*chatPanel_);
    chatPills_ = std::make_unique<views::SuggestionPillsView>(model_->suggestions());
    chatPanel_->suggestionSlot().append(*chatPills_);
    // The chat button's unread mark follows the model.
    unreadChanged_ = model_->unreadChanged().connect([this] { refreshControlBar_(); });
    // Picks up a panel or console the model already shows; refreshControlBar can then run before
    // the constructor returns.
    render();
}

void WindowChat::render() {
    const bool panelShown = model_->panelShown();
    // Acting only on a change means shown() runs once per opening, however often render() is
    // called.
    if (panelShown != chatPanelShown_) {
        chatPanelShown_ = panelShown;
        chatPanel_->set_visible(panelShown);
        if (panelShown) chatPanel_->shown();
        refreshControlBar_();
    }
    const bool consoleShown = model_->consoleShown();
    if (consoleShown && !chatConsole_) {
        chatConsole_ = std::make_unique<views::chat::ChatConsoleView>(
            model_->chat(), [this](const Uuid& conversationId) { model_->openFromConsole(conversationId); },
            [this] { model_->closeConsole(); });
        pageOverlay_.add_overlay(*chatConsole_);
    } else if (!consoleShown && chatConsole_) {
        // The overlay must let go of the console while the widget still exists, so this comes
        // before the reset.
        pageOverlay_.remove_overlay(*chatConsole_);
        chatConsole_.reset();
    }
}

WindowChat::~WindowChat() {
    // Disconnected first, so no unread change calls refreshControlBar_ during the teardown below.
    // The pills then go before the panel whose slot holds them, and the model goes last.
    unreadChanged_.disconnect();
    chatConsole_.reset();
    chatPills_.reset();
    chatPanel_.reset();
    model_.reset();
}

}  // namespace ombrel::app
