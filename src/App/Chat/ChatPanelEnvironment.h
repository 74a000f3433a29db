#pragma once

// What the chat panel's model runs with: the conversation store, the map on show, what
// each session runs with and the shared coordinators. For the App code that makes the
// panel's model; the chat's views never need it.

#include "App/Chat/ChatPanelViewModel.h"
#include "App/Chat/ChatSessionEnvironment.h"
#include "Services/Agent/AgentConversationStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ombrel::chat {

struct ChatPanelViewModel::Environment {
    std::shared_ptr<AgentConversationStore> store;
    std::function<std::int64_t()> currentMapId;
    std::function<std::optional<std::string>()> currentMapName;
    /// What each session runs with (its `organise` is this model's).
    ChatSession::Environment session;
    MCPPermissionPromptCoordinator* prompts = nullptr;
    OrganiseApprovalCoordinator* organise = nullptr;
    OrganiseScopeRegistry* scopes = nullptr;
    bool panelVisible = false;
};

}  // namespace ombrel::chat
