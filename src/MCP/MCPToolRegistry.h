#pragma once

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Models/MCPPromptThreshold.h"
#include "Platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel {

/// One tool as the MCP clients see it in "tools/list".
struct MCPToolDefinition {
    std::string name;
    std::string description;
    nlohmann::json inputSchema = nlohmann::json::object();

    nlohmann::json toJson() const {
        return {{"name", name}, {"description", description}, {"inputSchema", inputSchema}};
    }
};

/// The tool definitions and JSON-RPC handlers shared by the MCP server and the agent.
struct MCPToolRegistry {
    using Handler = std::function<platform::Task<nlohmann::json>(nlohmann::json params)>;
    using NameResolver =
        std::function<platform::Task<std::optional<std::string>>(std::string tool, std::optional<nlohmann::json> params)>;

    /// JSON-RPC method name to handler.
    std::map<std::string, Handler> handlers;
    /// Tool name to definition.
    std::map<std::string, MCPToolDefinition> definitions;
    std::shared_ptr<MCPPermissionStore> permissionStore;
    MCPPermissionPromptCoordinator* promptCoordinator = nullptr;
    /// The current prompt threshold, read anew at every call.
    std::function<MCPPromptThreshold()> promptThreshold;
    /// Display name of a permission prompt's target; may be empty.
    NameResolver nameResolver;
};

}  // namespace ombrel
