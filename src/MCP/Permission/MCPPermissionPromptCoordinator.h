#pragma once

#include "MCP/MCPSession.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"
#include "Models/MCPPermissionDecision.h"
#include "Models/MCPPermissionPrompt.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The one holder of pending MCP permission prompts, on the main thread. A call the
/// gate holds waits here until the user answers it, or until its prompt ends without
/// an answer: its request is cancelled (its connection closed, its session went, its
/// client cancelled it), its conversation is deleted, its client disconnects, the
/// server stops, or its outside session stays quiet for `kQuietTimeoutSeconds`. A
/// prompt that ends so is answered `denyOnce`, and an answer given to it afterwards
/// changes nothing.
class MCPPermissionPromptCoordinator {
public:
    /// How long an outside session may send nothing while its prompts wait.
    static constexpr double kQuietTimeoutSeconds = 10 * 60;

    using Prompt = MCPPermissionPrompt;

    MCPPermissionPromptCoordinator() = default;
    ~MCPPermissionPromptCoordinator();
    MCPPermissionPromptCoordinator(const MCPPermissionPromptCoordinator&) = delete;
    MCPPermissionPromptCoordinator& operator=(const MCPPermissionPromptCoordinator&) = delete;

    static MCPPermissionPromptCoordinator& shared();

    /// Every pending prompt, oldest first.
    const std::vector<Prompt>& pendingPrompts() const { return pending_; }
    /// The prompt the permission card shows: the oldest of an outside session.
    std::optional<Prompt> cardPrompt() const;
    /// The prompts the chat shows in one conversation: the in-app agent's own only.
    std::vector<Prompt> chatPrompts(const Uuid& conversationId) const;

    /// Shows a prompt and resumes, on the main thread, with the user's decision (or
    /// `denyOnce` when the prompt ends unanswered). Called on the main thread.
    platform::Task<MCPPermissionDecision> requestDecision(std::string client, std::string tool,
                                                          std::string argSummary,
                                                          std::optional<std::string> humanReadableTarget,
                                                          std::optional<Uuid> conversationId,
                                                          MCPSessionKind kind = MCPSessionKind::external,
                                                          std::optional<Uuid> sessionId = std::nullopt,
                                                          platform::CancellationToken request = {});

    /// Queues a prompt; `answer` gets its decision once. The target and the summary
    /// are made single lines of bounded length first. A cancelled `request` ends the
    /// prompt (one already cancelled is answered at once and never shown).
    void enqueue(Prompt prompt, std::function<void(MCPPermissionDecision)> answer,
                 platform::CancellationToken request = {});

    /// Answers the prompt with this id and takes it off the list; other prompts stay.
    /// An id no longer pending (answered or ended) changes nothing.
    void resolve(const Uuid& promptId, MCPPermissionDecision decision);

    /// Ends the prompts of one chat conversation.
    void cancelPrompts(const Uuid& conversationId);
    /// Ends the prompts of every outside session of this client (it disconnected).
    void cancelPromptsForClient(const std::string& clientId);
    /// Ends the prompts of one session (its connection closed).
    void cancelPromptsForSession(const Uuid& sessionId);
    /// Ends every prompt (the server stops).
    void cancelAll();
    /// A request of this session arrived: its quiet time-out starts again.
    void noteSessionActivity(const Uuid& sessionId);

    sigc::signal<void()>& changed() { return changed_; }

private:
    /// Ends, with `denyOnce`, every pending prompt that `matches`.
    void cancelWhere(const std::function<bool(const Prompt&)>& matches);
    void startQuietTimer(const Uuid& sessionId);
    void stopQuietTimerIfIdle(const Uuid& sessionId);

    /// What a pending prompt answers, and the request whose cancellation ends it.
    struct Waiting {
        std::function<void(MCPPermissionDecision)> answer;
        platform::CancellationToken request;
        std::size_t cancelHook = 0;
    };

    std::vector<Prompt> pending_;
    std::vector<Waiting> waiting_;
    /// The quiet time-out of each outside session with pending prompts.
    std::map<Uuid, std::uint64_t> quietTimers_;
    sigc::signal<void()> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
