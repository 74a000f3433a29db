#pragma once

// The model behind the agent chat panel, one for the window: the map's conversations,
// one live session per open conversation (its run goes on while another is shown), the
// session on show, a typed message turned into a new conversation, the Organise flow and
// the regeneration of agent pages, deletion, the panel's unread mark and the missing
// backend's message. The in-app agent's permission prompts mark the conversation they
// belong to. Main thread only; the store's reads and writes run on its own queue.

#include "App/Chat/ChatListDerivation.h"
#include "App/Chat/ChatSession.h"
#include "Platform/Date.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

struct AgentConversationSummary;
class AgentConversationStore;
class BrowserViewModel;
class MCPPermissionPromptCoordinator;
class OrganiseApprovalCoordinator;
class OrganiseScopeRegistry;

namespace chat {

class ChatPanelViewModel : public ChatSession::Owner {
public:
    /// What the panel runs with (ChatPanelEnvironment.h).
    struct Environment;

    /// The conversation a regenerated page is rewritten in.
    struct PageToRegenerate {
        Uuid pageId;
        std::string title;
        std::optional<Uuid> branchId;
        std::optional<Uuid> conversationId;
    };

    static constexpr std::size_t kTitleLength = 36;

    explicit ChatPanelViewModel(Environment environment);
    ~ChatPanelViewModel() override;
    ChatPanelViewModel(const ChatPanelViewModel&) = delete;
    ChatPanelViewModel& operator=(const ChatPanelViewModel&) = delete;

    /// The one the window's view model runs the chat with (the shared coordinators,
    /// the agent runtime, the map and page on show).
    static Environment environmentFor(BrowserViewModel& browser);

    const std::vector<AgentConversationSummary>& conversations() const { return conversations_; }
    const std::shared_ptr<ChatSession>& displayedSession() const { return displayed_; }
    const std::shared_ptr<ChatSession>& organiseSession() const { return organiseSession_; }
    const std::optional<std::string>& backendError() const { return backendError_; }
    bool hasUnread() const { return hasUnread_; }
    int arrivalTick() const { return arrivalTick_; }
    bool isPanelVisible() const override { return panelVisible_; }
    std::int64_t currentMapId() const;
    std::optional<std::string> currentMapName() const;
    /// How many messages each of the map's stored conversations holds.
    platform::Task<std::map<Uuid, int>> messageCounts() const;
    /// The live session of a conversation, if any.
    std::shared_ptr<ChatSession> session(const Uuid& conversationId) const;
    /// The title of one of the map's conversations; none for one not listed.
    std::optional<std::string> title(const Uuid& conversationId) const;
    /// The panel's title: the conversation on show's, else "New Chat".
    std::string displayedTitle() const;
    /// The line under a conversation's title in the all-chats console: when it last
    /// changed, relative to `now`, and how many messages it holds ("5 min. ago · 2
    /// messages"); none for a conversation not listed.
    std::optional<std::string> consoleSubtitle(const Uuid& conversationId, int messageCount, const Date& now) const;

    /// Emitted after any change the panel, the menu or the console shows.
    sigc::signal<void()>& changed() { return changed_; }
    /// Emitted when output arrives that the user does not see.
    sigc::signal<void(int tick)>& arrived() { return arrived_; }
    /// Emitted where the suggestion pills are to be read again (`clearFresh`: the
    /// freshly landed ones are no longer fresh).
    sigc::signal<void(bool clearFresh)>& suggestionsNeedRefresh() { return suggestionsNeedRefresh_; }

    void select(const Uuid& conversationId);
    /// The user's message: to the conversation on show, else a new conversation.
    void send(const std::string& text);
    void newChat();
    void deleteConversation(const Uuid& conversationId);
    void sendOrganiseFlow(const std::string& prompt, const std::optional<Uuid>& scopeTopicId);
    void regeneratePage(const PageToRegenerate& page);
    void panelVisibilityChanged(bool visible);
    void resetForTopicSwitch();
    /// Reads the map's conversations again.
    void reloadConversations();
    platform::Task<std::set<Uuid>> transcriptMatches(const std::string& text);
    list_derivation::States sessionStatesById() const;
    std::vector<list_derivation::Summary> summaries() const;

    /// The instruction that asks the agent to rewrite an agent page.
    static std::string regenerateInstruction(const PageToRegenerate& page);

    // ChatSession::Owner
    void sessionDidUpdate(ChatSession& session) override;
    void runEnded(ChatSession& session) override;
    void outputArrived(ChatSession& session, bool counted) override;

private:
    void display(const std::shared_ptr<ChatSession>& session);
    void undisplay();
    void releaseIfIdle(const std::shared_ptr<ChatSession>& session);
    void recomputeUnread();
    void watchPrompts();
    std::shared_ptr<ChatSession> makeSession(const Uuid& conversationId);
    void startConversation(std::string text, std::function<void(ChatSession&)> afterSend);
    void notify() { changed_.emit(); }

    std::unique_ptr<Environment> env_;
    std::vector<AgentConversationSummary> conversations_;
    std::map<Uuid, std::shared_ptr<ChatSession>> sessions_;
    std::shared_ptr<ChatSession> displayed_;
    std::shared_ptr<ChatSession> organiseSession_;
    std::optional<std::string> backendError_;
    bool hasUnread_ = false;
    int arrivalTick_ = 0;
    bool panelVisible_ = false;
    /// Messages typed while the conversation they open is being created.
    std::optional<std::vector<std::string>> creating_;
    int reloadGeneration_ = 0;
    sigc::connection promptWatch_;
    sigc::signal<void()> changed_;
    sigc::signal<void(int)> arrived_;
    sigc::signal<void(bool)> suggestionsNeedRefresh_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chat
}  // namespace ombrel
