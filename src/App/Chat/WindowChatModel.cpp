/*
 * Joins one window's chat model to its suggestion pills and to the window's own model. The
 * constructor makes both objects, then fills the callbacks in the window's agentChatModel so that
 * requests made there reach the chat, while arrivals and changes of the unread state are passed
 * back out. The destructor takes these links away before it destroys the objects they use. Whether
 * the panel or console shows is read from the window's state on each call, so no copy is kept
 * here.
 */
#include "App/Chat/WindowChatModel.h"

#include "App/AppNotifications.h"
#include "App/BrowserWindowModel.h"
#include "App/Chat/ChatPanelViewModel.h"
#include "App/Suggestions/ChatPanelSuggestions.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"

#include <nlohmann/json.hpp>

namespace ombrel::app {

WindowChatModel::WindowChatModel(BrowserWindowModel& window)
    : window_(window), organiseReview_(window.chatOrganiseCoordinator()) {
    chat_ = window_.makeChatModel();
    suggestions_ = window_.makeChatSuggestions();
    suggestions_->send = [this](const std::string& text) { chat_->send(text); };
    suggestions_->startOrganise = [this](const std::string& prompt) { chat_->sendOrganiseFlow(prompt, std::nullopt); };
    // The seam's callback further down carries later changes only, so the pills are given the
    // visibility the window has now.
    suggestions_->panelVisibilityChanged(window_.state().isChatPanelVisible);
    connections_.push_back(chat_->suggestionsNeedRefresh().connect([this](bool clearFresh) {
        // A switch of topic and the panel's hiding are told to the pills by the seam itself.
        if (!clearFresh) suggestions_->refreshSuggestions();
    }));

    auto& seam = window_.agentChatModel;
    seam.sendOrganiseFlow = [this](const std::string& prompt, const std::optional<Uuid>& scopeTopicId) {
        chat_->sendOrganiseFlow(prompt, scopeTopicId);
    };
    seam.regeneratePage = [this](const Uuid& pageId, const std::string& title, const std::optional<Uuid>& branchId,
                                 const std::optional<Uuid>& conversationId) {
        chat_->regeneratePage({pageId, title, branchId, conversationId});
    };
    seam.resetForTopicSwitch = [this] {
        chat_->resetForTopicSwitch();
        suggestions_->resetForTopicSwitch();
    };
    seam.panelVisibilityChanged = [this](bool visible) {
        suggestions_->panelVisibilityChanged(visible);
        chat_->panelVisibilityChanged(visible);
    };
    connections_.push_back(
        chat_->arrived().connect([this](int tick) { window_.agentChatModel.unreadArrivalTick.set(tick); }));
    // The lambda keeps the last unread value it told, false at first, so unreadChanged_ is emitted
    // only when the answer flips, however often the chat reports a change.
    connections_.push_back(chat_->changed().connect([this, unread = false]() mutable {
        if (chat_->hasUnread() == unread) return;
        unread = chat_->hasUnread();
        unreadChanged_.emit();
    }));
}

WindowChatModel::~WindowChatModel() {
    // Expires the token first, so a console close still waiting in the scheduler finds it gone and
    // leaves window_ alone.
    alive_.reset();
    for (auto& connection : connections_) connection.disconnect();
    // What the window's model asks of the chat goes nowhere once the chat is gone.
    auto& seam = window_.agentChatModel;
    seam.sendOrganiseFlow = nullptr;
    seam.regeneratePage = nullptr;
    seam.resetForTopicSwitch = nullptr;
    seam.panelVisibilityChanged = nullptr;
    // The pills' send and startOrganise callbacks use chat_, so the pills are destroyed before it.
    suggestions_.reset();
    chat_.reset();
}

bool WindowChatModel::panelShown() const {
    const auto& state = window_.state();
    return state.isChatPanelVisible && !state.isShowingSettings;
}

bool WindowChatModel::consoleShown() const { return window_.state().isShowingChatConsole; }

// The null test covers the time after the destructor has reset chat_; the answer is then false.
bool WindowChatModel::hasUnread() const { return chat_ && chat_->hasUnread(); }

void WindowChatModel::closePanel() { window_.setChatPanelVisible(false); }

void WindowChatModel::viewAll() { window_.openChatConsole(); }

void WindowChatModel::openLink(const Url& url) {
    platform::NotificationCenter::defaultCenter().post(notifications::openURL, {{"url", url.absoluteString()}});
}

void WindowChatModel::openFromConsole(const Uuid& conversationId) {
    // The conversation is selected before the panel is asked for, so the panel comes up with it
    // already chosen.
    chat_->select(conversationId);
    window_.setChatPanelVisible(true);
    closeConsole();
}

void WindowChatModel::closeConsole() {
    // The posted task can outlive this object, so it carries a token and tests it before it
    // touches window_.
    platform::Scheduler::main().post([weak = alive_.token(), this] {
        if (!weak.expired()) window_.closeChatConsole();
    });
}

}  // namespace ombrel::app
