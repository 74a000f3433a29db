#pragma once

#include "App/Chat/ChatOrganiseReview.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <memory>
#include <vector>

namespace ombrel {
class ChatPanelSuggestions;
namespace chat {
class ChatPanelViewModel;
}
}  // namespace ombrel

namespace ombrel::app {

class BrowserWindowModel;

/// The agent chat of one window, without its widgets: the panel's model made over the
/// window's model, the suggestion pills of the empty chat (a pill sends its request,
/// Organise's starts the Organise flow), what the chat says of an Organise proposal,
/// and what the window's model asks of the chat (Organise, regenerating an agent page,
/// a fresh chat on a change of topic, the panel shown or hidden, the arrival of a reply
/// the user did not see) for as long as it lives. The chat's views read here whether
/// they show and give their commands here. Main thread only.
class WindowChatModel {
public:
    explicit WindowChatModel(BrowserWindowModel& window);
    ~WindowChatModel();
    WindowChatModel(const WindowChatModel&) = delete;
    WindowChatModel& operator=(const WindowChatModel&) = delete;

    ombrel::chat::ChatPanelViewModel& chat() { return *chat_; }
    ChatPanelSuggestions& suggestions() { return *suggestions_; }
    ChatOrganiseReview& organiseReview() { return organiseReview_; }

    /// Whether the panel shows: asked for, and the settings not over the window.
    bool panelShown() const;
    /// Whether the all-chats console shows over the page.
    bool consoleShown() const;
    /// Whether a reply came that the user has not seen.
    bool hasUnread() const;
    /// Emitted when `hasUnread` changes.
    sigc::signal<void()>& unreadChanged() { return unreadChanged_; }

    /// The panel's close button.
    void closePanel();
    /// The panel menu's "View All": the console shows.
    void viewAll();
    /// A link in a reply opens as an address the user chose.
    void openLink(const Url& url);
    /// A conversation picked in the console shows in the panel; the console goes on the
    /// next turn (its own row's click is being handled).
    void openFromConsole(const Uuid& conversationId);
    /// The console's close: it goes on the next turn.
    void closeConsole();

private:
    BrowserWindowModel& window_;
    ChatOrganiseReview organiseReview_;
    std::unique_ptr<ombrel::chat::ChatPanelViewModel> chat_;
    std::unique_ptr<ChatPanelSuggestions> suggestions_;
    std::vector<sigc::connection> connections_;
    sigc::signal<void()> unreadChanged_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
