#pragma once

#include "MCP/MCPToolRegistry.h"

#include <string>

namespace ombrel {

/// The protocol's own JSON-RPC methods of the MCP server: "initialize",
/// "notifications/initialized", "ping", "tools/list" and "tools/call".
class MCPProtocolHandlers {
public:
    /// The protocol version the server speaks, whatever a client asks for.
    static constexpr const char* kProtocolVersion = "2024-11-05";
    /// The server's name in "initialize".
    static constexpr const char* kServerName = "ombrel";

    /// Installs the methods into `registry` (which owns them and outlives them).
    static void registerIn(MCPToolRegistry& registry);

    /// A tool's result as the text of its "tools/call" answer: objects and arrays as
    /// compact JSON with sorted keys and "/" written "\/", other values as their JSON
    /// literal, nothing as "null".
    static std::string jsonString(const std::optional<nlohmann::json>& value);

    /// The guide every connecting agent gets as the server's "instructions" (Markdown).
    static const std::string& workspaceGuide();
};

}  // namespace ombrel
