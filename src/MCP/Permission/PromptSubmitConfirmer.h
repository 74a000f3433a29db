#pragma once

#include "Platform/Task.h"
#include "Services/Agent/SubmitAnswerStore.h"
#include "Services/Agent/SubmitConfirmation.h"

#include <optional>
#include <utility>

namespace ombrel {

class MCPPermissionPromptCoordinator;

/// The confirmer of the program: the question is a permission prompt of the in-app agent
/// (client "Ombrel") in the MCP prompt coordinator, which the chat shows in the asking
/// conversation (`MCPPermissionPromptCoordinator::chatPrompts`), its question as the
/// prompt's target. "Once" and "always allow" allow the action, the two refusals and a
/// prompt the coordinator ends (its conversation stopped) refuse it. "Always allow" and
/// "always deny" are kept for the site, the action and the element (`SubmitAnswerStore`):
/// the same action there is not asked about again until the answer is revoked in Settings.
class PromptSubmitConfirmer final : public SubmitConfirmer {
public:
    /// The coordinator outlives the confirmer (the program's: `shared()`); `answers` is
    /// the store of kept answers (none: nothing is kept).
    PromptSubmitConfirmer(MCPPermissionPromptCoordinator& coordinator, std::optional<SubmitAnswerStore> answers)
        : coordinator_(coordinator), answers_(std::move(answers)) {}
    platform::Task<bool> confirm(SubmitConfirmationRequest request) override;

private:
    MCPPermissionPromptCoordinator& coordinator_;
    std::optional<SubmitAnswerStore> answers_;
};

}  // namespace ombrel
