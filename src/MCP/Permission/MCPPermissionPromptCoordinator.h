#pragma once

namespace ombrel {

/// The one holder of pending MCP permission prompts.
class MCPPermissionPromptCoordinator {
public:
    static MCPPermissionPromptCoordinator& shared() {
        static MCPPermissionPromptCoordinator coordinator;
        return coordinator;
    }
};

}  // namespace ombrel
