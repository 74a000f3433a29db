#pragma once

// The agent's tools over the user's maps: every tool the MCP registry it is given
// holds, offered by name in ascending order and run through the registry's dispatch,
// so each call passes the same permission gate and lands in the same audit as an
// outside client's, under the in-app agent's session (client "Ombrel").

#include "Services/Agent/AgentTypes.h"

#include <memory>
#include <optional>

namespace ombrel {

class MCPSession;
class MCPToolRegistry;

class WorkspaceToolExecutor final : public AgentToolExecutor {
public:
    WorkspaceToolExecutor(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPSession> session);

    std::vector<AgentToolSpec> toolSpecs() const override;
    platform::Task<AgentToolResult> execute(AgentToolCall call) override;

    const std::shared_ptr<MCPToolRegistry>& registry() const { return registry_; }
    const std::shared_ptr<MCPSession>& session() const { return session_; }

    /// The text a tool's answer is handed to the model as: a string as it is, JSON as
    /// compact text with its keys sorted, nothing as "null".
    static std::string serialize(const std::optional<json>& value);

private:
    std::shared_ptr<MCPToolRegistry> registry_;
    std::shared_ptr<MCPSession> session_;
};

}  // namespace ombrel
