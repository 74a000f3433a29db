// The agent chat in the window: the panel beside the page (its model made over the
// window's view model), the all-chats console over the page, and what the root view
// asks of the chat (Organise, regenerating an agent page, a fresh chat on a change of
// topic, the panel shown or hidden, the ripple of a reply the user did not see).

#include "Views/App/WindowChat.h"

#include "App/AppNotifications.h"
#include "App/MCP/ChatPermissionPrompts.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

WindowChat::WindowChat(BrowserWindowModel& model, Gtk::Box& row, Gtk::Overlay& pageOverlay,
                       std::function<void()> refreshControlBar)
    : model_(model), pageOverlay_(pageOverlay), refreshControlBar_(std::move(refreshControlBar)),
      organiseReview_(model.chatOrganiseCoordinator()) {
    chatModel_ = model_.makeChatModel();
    chatPanel_ = std::make_unique<views::chat::ChatPanelView>(*chatModel_, app::ChatPermissionPrompts::shared(),
                                                              organiseReview_);
    chatPanel_->onClose = [this] { model_.setChatPanelVisible(false); };
    chatPanel_->onViewAll = [this] { model_.openChatConsole(); };
    // A link in a reply opens as an address the user chose.
    chatPanel_->onOpenLink = [](const Url& url) {
        platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url.absoluteString()}});
    };
    chatPanel_->set_visible(false);
    row.append(*chatPanel_);
    // The suggestion pills of the empty chat: a pill sends its request, Organise's starts
    // the Organise flow.
    chatSuggestions_ = model_.makeChatSuggestions();
    chatSuggestions_->send = [this](const std::string& text) { chatModel_->send(text); };
    chatSuggestions_->startOrganise = [this](const std::string& prompt) {
        chatModel_->sendOrganiseFlow(prompt, std::nullopt);
    };
    chatSuggestions_->panelVisibilityChanged(model_.state().isChatPanelVisible);
    chatPills_ = std::make_unique<views::SuggestionPillsView>(*chatSuggestions_);
    chatPanel_->suggestionSlot().append(*chatPills_);
    chatConnections_.push_back(chatModel_->suggestionsNeedRefresh().connect([this](bool clearFresh) {
        // A switch of topic and the panel's hiding are told to the pills by the seam itself.
        if (!clearFresh) chatSuggestions_->refreshSuggestions();
    }));

    auto& seam = model_.agentChatModel;
    seam.sendOrganiseFlow = [this](const std::string& prompt, const std::optional<Uuid>& scopeTopicId) {
        chatModel_->sendOrganiseFlow(prompt, scopeTopicId);
    };
    seam.regeneratePage = [this](const Uuid& pageId, const std::string& title, const std::optional<Uuid>& branchId,
                                 const std::optional<Uuid>& conversationId) {
        chatModel_->regeneratePage({pageId, title, branchId, conversationId});
    };
    seam.resetForTopicSwitch = [this] {
        chatModel_->resetForTopicSwitch();
        chatSuggestions_->resetForTopicSwitch();
    };
    seam.panelVisibilityChanged = [this](bool visible) {
        chatSuggestions_->panelVisibilityChanged(visible);
        chatModel_->panelVisibilityChanged(visible);
    };
    chatConnections_.push_back(chatModel_->arrived().connect([this](int tick) {
        model_.agentChatModel.unreadArrivalTick.set(tick);
    }));
    // The chat button's unread mark follows the model.
    chatConnections_.push_back(chatModel_->changed().connect([this, unread = false]() mutable {
        if (chatModel_->hasUnread() == unread) return;
        unread = chatModel_->hasUnread();
        refreshControlBar_();
    }));
    render();
}

void WindowChat::render() {
    const auto& s = model_.state();
    const bool panelShown = s.isChatPanelVisible && !s.isShowingSettings;
    if (panelShown != chatPanelShown_) {
        chatPanelShown_ = panelShown;
        chatPanel_->set_visible(panelShown);
        if (panelShown) chatPanel_->shown();
        refreshControlBar_();
    }
    if (s.isShowingChatConsole && !chatConsole_) {
        chatConsole_ = std::make_unique<views::chat::ChatConsoleView>(
            *chatModel_,
            [this](const Uuid& conversationId) {
                chatModel_->select(conversationId);
                model_.setChatPanelVisible(true);
                // The console goes on the next turn: its own row's click is being handled.
                platform::Scheduler::main().post([weak = alive_.token(), this] {
                    if (!weak.expired()) model_.closeChatConsole();
                });
            },
            [this] {
                platform::Scheduler::main().post([weak = alive_.token(), this] {
                    if (!weak.expired()) model_.closeChatConsole();
                });
            });
        pageOverlay_.add_overlay(*chatConsole_);
    } else if (!s.isShowingChatConsole && chatConsole_) {
        pageOverlay_.remove_overlay(*chatConsole_);
        chatConsole_.reset();
    }
}


WindowChat::~WindowChat() {
    alive_.reset();
    for (auto& connection : chatConnections_) connection.disconnect();
    // What the window's model asks of the chat goes nowhere once the chat is gone.
    auto& seam = model_.agentChatModel;
    seam.sendOrganiseFlow = nullptr;
    seam.regeneratePage = nullptr;
    seam.resetForTopicSwitch = nullptr;
    seam.panelVisibilityChanged = nullptr;
    chatConsole_.reset();
    chatPills_.reset();
    chatPanel_.reset();
    chatSuggestions_.reset();
    chatModel_.reset();
}

}  // namespace ombrel::app
