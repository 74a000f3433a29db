#include "Services/Agent/SubmitConfirmation.h"

#include "MCP/MCPSession.h"
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

namespace ombrel {

std::string SubmitConfirmationRequest::argSummary() const { return "\"" + name + "\" on " + host; }

std::string SubmitConfirmationRequest::humanReadableTarget() const {
    return "This may submit a form or make a purchase on " + host + ".";
}

platform::Task<bool> PromptSubmitConfirmer::confirm(SubmitConfirmationRequest request) {
    auto asking = coordinator_.requestDecision(MCPSession::kApplicationAgentClient, request.tool, request.argSummary(),
                                               request.humanReadableTarget(), request.conversationId,
                                               MCPSessionKind::applicationAgent);
    const MCPPermissionDecision decision = co_await asking;
    co_return decision == MCPPermissionDecision::once || decision == MCPPermissionDecision::alwaysAllow;
}

}  // namespace ombrel
