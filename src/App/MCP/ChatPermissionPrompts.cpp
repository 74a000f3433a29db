/*
 * Finds the pending prompt that belongs in a given conversation and passes the user's answer back
 * by prompt id. No prompt is kept here: each call reads the coordinator, and changed() is the
 * coordinator's own signal.
 */
#include "App/MCP/ChatPermissionPrompts.h"

#include "App/Chat/ChatListDerivation.h"
#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

namespace ombrel::app {

ChatPermissionPrompts::ChatPermissionPrompts(MCPPermissionPromptCoordinator& coordinator)
    : coordinator_(coordinator) {}

ChatPermissionPrompts& ChatPermissionPrompts::shared() {
    static ChatPermissionPrompts prompts(MCPPermissionPromptCoordinator::shared());
    return prompts;
}

std::optional<PermissionCardText> ChatPermissionPrompts::shownIn(const Uuid& conversationId) const {
    // The first match wins, so which prompt is shown first follows the coordinator's order.
    // Further matches wait until this one is no longer pending.
    for (const auto& prompt : coordinator_.pendingPrompts())
        if (chat::list_derivation::shouldPresentInline(prompt.client, prompt.conversationId, conversationId))
            return permission_card::inChat(prompt);
    return std::nullopt;
}

void ChatPermissionPrompts::answer(const Uuid& promptId, PermissionAnswer answer) {
    coordinator_.resolve(promptId, permission_card::decision(answer));
}

sigc::signal<void()>& ChatPermissionPrompts::changed() { return coordinator_.changed(); }

bool ChatPermissionPrompts::isApplicationAgent(const std::string& client) {
    return client == MCPSession::kApplicationAgentClient;
}

}  // namespace ombrel::app
