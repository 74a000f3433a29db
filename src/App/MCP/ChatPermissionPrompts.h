#pragma once

#include "Platform/Uuid.h"
#include "Models/MCPPermissionDecision.h"
#include "Models/MCPPermissionPrompt.h"

#include <sigc++/sigc++.h>

#include <optional>
#include <string>

namespace ombrel {
class MCPPermissionPromptCoordinator;
}

namespace ombrel::app {

/// What a chat conversation's approval card shows and answers: the in-app agent's
/// pending permission prompts, read from the one prompt coordinator. Main thread only.
class ChatPermissionPrompts {
public:
    explicit ChatPermissionPrompts(MCPPermissionPromptCoordinator& coordinator);

    /// The one the window's chat panel uses, over the program's coordinator.
    static ChatPermissionPrompts& shared();

    /// The prompt the conversation shows: the oldest pending one the chat presents in it.
    std::optional<MCPPermissionPrompt> shownIn(const Uuid& conversationId) const;
    /// Answers the prompt with this id; one no longer pending changes nothing.
    void resolve(const Uuid& promptId, MCPPermissionDecision decision);
    /// Emitted when the pending prompts change.
    sigc::signal<void()>& changed();

    /// Whether `client` is the name the in-app agent's requests carry.
    static bool isApplicationAgent(const std::string& client);

private:
    MCPPermissionPromptCoordinator& coordinator_;
};

}  // namespace ombrel::app
