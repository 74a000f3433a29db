/*
 * Turns a submit question into a yes or no. A kept answer for the same host, tool and name returns
 * at once; otherwise the coroutine waits for the coordinator's prompt.
 */
#include "MCP/Permission/PromptSubmitConfirmer.h"

#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

namespace ombrel {

platform::Task<bool> PromptSubmitConfirmer::confirm(SubmitConfirmationRequest request) {
    // Lookup and keeping both need a store and a request with a site. Lacking either, an "always"
    // answer counts for this request alone.
    const bool keepable = answers_ && request.hasSite();
    if (keepable)
        if (const auto kept = answers_->answer(request.host, request.tool, request.name)) co_return *kept;
    auto asking = coordinator_.requestDecision(MCPSession::kApplicationAgentClient, request.tool, request.argSummary(),
                                               request.question(), request.conversationId,
                                               MCPSessionKind::applicationAgent);
    const MCPPermissionDecision decision = co_await asking;
    const bool always =
        decision == MCPPermissionDecision::alwaysAllow || decision == MCPPermissionDecision::alwaysDeny;
    if (keepable && always)
        answers_->keep({request.host, request.tool, request.name, decision == MCPPermissionDecision::alwaysAllow});
    co_return decision == MCPPermissionDecision::once || decision == MCPPermissionDecision::alwaysAllow;
}

}  // namespace ombrel
