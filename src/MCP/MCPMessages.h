#pragma once

#include "MCP/MCPErrors.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {

/// The "id" of a JSON-RPC request: a number, a string or null. A number and a string
/// of the same digits differ.
struct MCPRequestID {
    std::variant<std::monostate, std::int64_t, std::string> value;

    /// Throws `std::invalid_argument` for anything but null, an integer or a string.
    static MCPRequestID fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
    bool operator==(const MCPRequestID&) const = default;
};

/// One incoming JSON-RPC message.
struct MCPRequest {
    std::string jsonrpc;
    /// Absent for a notification (a missing or null "id").
    std::optional<MCPRequestID> id;
    std::string method;
    /// Absent when none (or null) was sent; always an object otherwise.
    std::optional<nlohmann::json> params;

    /// Reads one JSON document; none when it is not a readable request (a batch, a
    /// bare value, malformed text, an "id" or "params" of the wrong kind).
    static std::optional<MCPRequest> decode(std::string_view body);
    /// Reads one message already parsed; none when it is not a request.
    static std::optional<MCPRequest> fromJson(nlohmann::json message);
};

/// The messages of one request body: a single request, or a JSON-RPC batch (an array
/// of them, answered by an array of answers).
struct MCPBody {
    bool batch = false;
    /// In the body's order; an element of a batch that is no request is none.
    std::vector<std::optional<MCPRequest>> messages;

    /// Reads one body; none when it is not readable (not JSON, or a single message
    /// that is no request). An empty batch has no messages.
    static std::optional<MCPBody> decode(std::string_view body);
};

/// The JSON-RPC messages the server writes, compact, exactly one of "result" and
/// "error".
struct MCPResponse {
    static std::string result(const MCPRequestID& id, const nlohmann::json& result);
    static std::string error(const MCPRequestID& id, MCPErrorCode code, const std::string& message);
    static std::string error(const MCPRequestID& id, std::int64_t code, const std::string& message);
    /// The answer to a body that is not a readable request.
    static std::string parseError();
    /// The answer to a batch element that is no request, or to an empty batch.
    static std::string invalidRequest();
};

/// A free-form JSON value read by the protocol's rule: a number that is an exact
/// signed 64-bit integer is an integer (3.0 reads as 3), nested values alike.
void normalizeJsonNumbers(nlohmann::json& value);

}  // namespace ombrel
