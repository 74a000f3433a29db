#pragma once

#include "App/MCP/PermissionCardText.h"
#include "Platform/Uuid.h"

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

    /// The card the conversation shows: of the oldest pending prompt the chat presents in it.
    std::optional<PermissionCardText> shownIn(const Uuid& conversationId) const;
    /// Answers the prompt with this id; one no longer pending changes nothing.
    void answer(const Uuid& promptId, PermissionAnswer answer);
    /// Emitted when the pending prompts change.
    sigc::signal<void()>& changed();

    /// Whether `client` is the name the in-app agent's requests carry.
    static bool isApplicationAgent(const std::string& client);

private:
    MCPPermissionPromptCoordinator& coordinator_;
};

}  // namespace ombrel::app
