#include "MCP/Permission/PromptSubmitConfirmer.h"

#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

namespace ombrel {

platform::Task<bool> PromptSubmitConfirmer::confirm(SubmitConfirmationRequest request) {
    auto asking = coordinator_.requestDecision(MCPSession::kApplicationAgentClient, request.tool, request.argSummary(),
                                               request.humanReadableTarget(), request.conversationId,
                                               MCPSessionKind::applicationAgent);
    const MCPPermissionDecision decision = co_await asking;
    co_return decision == MCPPermissionDecision::once || decision == MCPPermissionDecision::alwaysAllow;
}

}  // namespace ombrel
