#pragma once

#include "MCP/MCPToolRegistry.h"

namespace ombrel {

/// The protocol's own JSON-RPC methods.
class MCPProtocolHandlers {
public:
    /// The protocol version the server speaks.
    static constexpr const char* kProtocolVersion = "2024-11-05";

    /// Installs "initialize", "notifications/initialized" and "tools/list" into `registry`.
    static void registerIn(MCPToolRegistry& registry);
};

}  // namespace ombrel
