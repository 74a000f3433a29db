#pragma once

#include "Platform/Task.h"
#include "Services/Agent/SubmitConfirmation.h"

namespace ombrel {

class MCPPermissionPromptCoordinator;

/// The confirmer of the program: the question is a permission prompt of the in-app agent
/// (client "Ombrel") in the MCP prompt coordinator, which the chat shows in the asking
/// conversation (`MCPPermissionPromptCoordinator::chatPrompts`). "Once" and "always
/// allow" allow the action, the two refusals and a prompt the coordinator ends (its
/// conversation stopped) refuse it; nothing is remembered, so the next submit-like
/// action asks again.
class PromptSubmitConfirmer final : public SubmitConfirmer {
public:
    /// The coordinator outlives the confirmer (the program's: `shared()`).
    explicit PromptSubmitConfirmer(MCPPermissionPromptCoordinator& coordinator) : coordinator_(coordinator) {}
    platform::Task<bool> confirm(SubmitConfirmationRequest request) override;

private:
    MCPPermissionPromptCoordinator& coordinator_;
};

}  // namespace ombrel
