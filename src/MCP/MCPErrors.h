#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace ombrel {

/// The JSON-RPC error codes the server answers with: the standard ones and three of
/// the range left to servers.
enum class MCPErrorCode : std::int32_t {
    parseError = -32700,
    invalidRequest = -32600,
    methodNotFound = -32601,
    invalidParams = -32602,
    internalError = -32603,
    authRequired = -32001,
    permissionDenied = -32002,
    notFound = -32003,
};

inline std::optional<MCPErrorCode> mcpErrorCodeFromRaw(std::int64_t raw) {
    switch (raw) {
        case -32700: return MCPErrorCode::parseError;
        case -32600: return MCPErrorCode::invalidRequest;
        case -32601: return MCPErrorCode::methodNotFound;
        case -32602: return MCPErrorCode::invalidParams;
        case -32603: return MCPErrorCode::internalError;
        case -32001: return MCPErrorCode::authRequired;
        case -32002: return MCPErrorCode::permissionDenied;
        case -32003: return MCPErrorCode::notFound;
        default: return std::nullopt;
    }
}

/// The failure of a method or tool call: thrown by handlers and the registry, caught by
/// whoever answers the caller (the server as a JSON-RPC error or a tool result with
/// "isError", the agent as a tool result).
class MCPDispatchError : public std::runtime_error {
public:
    MCPDispatchError(MCPErrorCode code, const std::string& message) : std::runtime_error(message), code(code) {}
    MCPErrorCode code;
    std::string message() const { return what(); }
};

}  // namespace ombrel
