#pragma once

#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionDecision.h"
#include "Platform/Task.h"
#include "Platform/Uuid.h"

#include <sigc++/sigc++.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

/// The one holder of pending MCP permission prompts.
class MCPPermissionPromptCoordinator {
public:
    struct Prompt {
        Uuid id = Uuid::random();
        /// The name the client declared (shown to the user, never trusted).
        std::string client;
        std::string toolName;
        MCPSessionKind sessionKind = MCPSessionKind::external;
        std::string argSummary;
        std::optional<std::string> humanReadableTarget;
        std::optional<Uuid> conversationId;
    };

    static MCPPermissionPromptCoordinator& shared() {
        static MCPPermissionPromptCoordinator coordinator;
        return coordinator;
    }

    const std::vector<Prompt>& pendingPrompts() const { return pending_; }

    /// Shows a prompt and resumes, on the main thread, with the user's decision.
    platform::Task<MCPPermissionDecision> requestDecision(std::string client, std::string tool,
                                                          std::string argSummary,
                                                          std::optional<std::string> humanReadableTarget,
                                                          std::optional<Uuid> conversationId,
                                                          MCPSessionKind kind = MCPSessionKind::external);

    /// Queues a prompt; `answer` gets the user's decision once.
    void enqueue(Prompt prompt, std::function<void(MCPPermissionDecision)> answer) {
        pending_.push_back(std::move(prompt));
        answers_.push_back(std::move(answer));
        changed_.emit();
    }

    /// Answers the prompt with this id and takes it off the list; other prompts stay.
    void resolve(const Uuid& promptId, MCPPermissionDecision decision) {
        const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Prompt& p) { return p.id == promptId; });
        if (it == pending_.end()) return;
        const auto index = static_cast<std::size_t>(it - pending_.begin());
        auto answer = std::move(answers_[index]);
        pending_.erase(it);
        answers_.erase(answers_.begin() + static_cast<std::ptrdiff_t>(index));
        changed_.emit();
        if (answer) answer(decision);
    }

    sigc::signal<void()>& changed() { return changed_; }

private:
    std::vector<Prompt> pending_;
    std::vector<std::function<void(MCPPermissionDecision)>> answers_;
    sigc::signal<void()> changed_;
};

}  // namespace ombrel
