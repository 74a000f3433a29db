#pragma once

// The live side of one stored chat conversation: the rows the chat draws, a run of the
// agent for each message the user sends (steering a run under way, or stopping it), the
// streamed reply revealed at a steady typing pace, the unread count and the progress of
// an Organise run. Every item of a run is stored by the runner as it completes. Main
// thread only; its timers and its run hold it weakly, so a session let go mid-run drops
// what is left of it.

#include "App/Chat/ChatRows.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

class AgentBackend;
class OrganiseApprovalCoordinator;

namespace chat {

class ChatSession : public std::enable_shared_from_this<ChatSession> {
public:
    /// What a session needs of the browser (ChatSessionEnvironment.h).
    struct Environment;

    /// The panel a session reports to.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void sessionDidUpdate(ChatSession& session) = 0;
        virtual void runEnded(ChatSession& session) = 0;
        /// Output arrived; `counted` when the user did not see it.
        virtual void outputArrived(ChatSession& session, bool counted) = 0;
        virtual bool isPanelVisible() const = 0;
    };

    static constexpr double kRevealTickSeconds = 0.016;
    static constexpr double kRevealQuietSeconds = 0.3;
    static constexpr int kDraftShownBytes = 2048;
    static constexpr const char* kContextOpening = "[Current context: ";

    ChatSession(Uuid conversationId, Environment environment, Owner* owner);
    ~ChatSession();
    ChatSession(const ChatSession&) = delete;
    ChatSession& operator=(const ChatSession&) = delete;

    const Uuid& conversationId() const { return conversationId_; }
    const std::vector<ChatRow>& rows() const { return rows_; }
    bool isRunning() const { return isRunning_; }
    bool isAwaitingModel() const { return isAwaitingModel_; }
    bool isActivelyRevealing() const { return isActivelyRevealing_; }
    int unreadCount() const { return unreadCount_; }
    bool needsAttention() const { return needsAttention_; }
    const std::optional<OrganiseRunProgress>& organiseProgress() const { return organiseProgress_; }
    bool isDisplayed() const { return isDisplayed_; }
    bool isDeleted() const { return isDeleted_; }
    /// The messages sent while a run winds down, in the order sent.
    const std::deque<std::string>& pendingSteers() const { return pendingSteers_; }

    /// Emitted after every change of what the session shows.
    sigc::signal<void()>& changed() { return changed_; }

    /// Reads the stored transcript and rebuilds the rows from it.
    void loadFromStore();
    /// The user's message (trimmed; blank does nothing): a run now, or, while one is
    /// under way, a steer: the run is stopped and every message sent meanwhile runs
    /// next, in order.
    void send(const std::string& text);
    /// Stops the run under way; what it showed stays (a reply cut short marked stopped),
    /// and the request is not sent again with the next message.
    void stop();
    /// Sends again the request a failed run ended, from its error row (the last row).
    void retry();
    /// While a refused turn waits to be asked for again: what the chat says of it.
    const std::optional<std::string>& providerWait() const { return providerWait_; }
    /// An Organise prompt was just sent: its progress shows until the proposal reaches
    /// the review (or the run ends).
    void armOrganiseFlow();

    void setDisplayed(bool displayed) { isDisplayed_ = displayed; }
    void setDeleted() { isDeleted_ = true; }
    void setNeedsAttention(bool needs);
    void clearUnread();
    void detachOwner() { owner_ = nullptr; }

    /// The message sent for `typed`, with the context line in front.
    static std::string messageWithContext(const std::string& contextLine, const std::string& typed);

private:
    void startRun(std::vector<std::string> texts);
    platform::Task<void> runTask(std::weak_ptr<ChatSession> weak, std::shared_ptr<AgentBackend> backend,
                                 std::string message);
    void finishRun();
    void clearOrganiseProgress();
    void noteAssistantOutput();
    void notify();
    // Events of a run (ChatSessionEvents.cpp).
    struct RunEvent;
    void handle(const RunEvent& event);
    void flushDelta();
    void appendToStreamingRow(const std::string& text);
    std::optional<std::size_t> streamingRowIndex() const;
    void finalizeStreamingRow();
    void scheduleRevealTick();
    void tickReveal();
    void noteRevealActivity();
    /// Whether the drafting entry changed on screen.
    bool noteToolInputFragment(const std::string& name, const std::string& fragment);
    void removeDanglingDraftEntries();
    void appendToActivity(ToolActivity entry);
    ActivityGroup* lastGroup();
    void changeRow(std::size_t index, ChatRowPayload payload);
    void appendRow(ChatRowPayload payload);

    const Uuid conversationId_;
    std::unique_ptr<Environment> env_;
    Owner* owner_;
    std::vector<ChatRow> rows_;
    bool isRunning_ = false;
    bool isAwaitingModel_ = false;
    int unreadCount_ = 0;
    bool needsAttention_ = false;
    std::optional<OrganiseRunProgress> organiseProgress_;
    bool isDisplayed_ = false;
    bool isDeleted_ = false;
    std::optional<platform::CancellationSource> runCancel_;
    std::deque<std::string> pendingSteers_;
    /// What the run under way was asked, as sent (without the context line).
    std::string runRequest_;
    bool stopRequested_ = false;
    std::optional<std::string> providerWait_;
    std::string pendingDelta_;
    bool revealTicking_ = false;
    bool isActivelyRevealing_ = false;
    std::optional<platform::Scheduler::TimerId> revealTimer_;
    std::optional<platform::Scheduler::TimerId> quietTimer_;
    std::optional<std::string> draftingToolName_;
    int draftingBytes_ = 0;
    std::string organiseDraftBuffer_;
    sigc::connection organiseHandoff_;
    sigc::signal<void()> changed_;
};

}  // namespace chat
}  // namespace ombrel
