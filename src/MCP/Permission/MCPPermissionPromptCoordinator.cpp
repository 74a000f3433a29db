#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

namespace ombrel {

platform::Task<MCPPermissionDecision> MCPPermissionPromptCoordinator::requestDecision(
    std::string client, std::string tool, std::string argSummary, std::optional<std::string> humanReadableTarget,
    std::optional<Uuid> conversationId, MCPSessionKind kind) {
    Prompt prompt;
    prompt.client = std::move(client);
    prompt.toolName = std::move(tool);
    prompt.sessionKind = kind;
    prompt.argSummary = std::move(argSummary);
    prompt.humanReadableTarget = std::move(humanReadableTarget);
    prompt.conversationId = conversationId;
    co_return co_await platform::awaitCallback<MCPPermissionDecision>(
        [this, prompt = std::move(prompt)](std::function<void(MCPPermissionDecision)> done) mutable {
            enqueue(std::move(prompt), std::move(done));
        });
}

}  // namespace ombrel
