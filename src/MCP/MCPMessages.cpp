/*
 * Turns request bodies into typed JSON-RPC messages and writes the answers back as text. Both
 * decoders parse without exceptions and leave the judging of a message to MCPRequest::fromJson;
 * the body decoder also takes an array and keeps a place for each element, readable or not. The
 * response builders all end in encoded, so a message that cannot be written yields an empty
 * string, not an exception.
 */
#include "MCP/MCPMessages.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ombrel {

MCPRequestID MCPRequestID::fromJson(const nlohmann::json& json) {
    if (json.is_null()) return {};
    if (json.is_number_integer()) {
        // A value above INT64_MAX would turn negative in the signed alternative:
        // 9223372036854775807 is kept, 9223372036854775808 is refused.
        if (json.is_number_unsigned() && json.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            throw std::invalid_argument("id out of range");
        return {json.get<std::int64_t>()};
    }
    if (json.is_string()) return {json.get<std::string>()};
    // A number written with a fraction is parsed as a float, so an id of 1.0 ends here although 1
    // is accepted.
    throw std::invalid_argument("id of the wrong kind");
}

nlohmann::json MCPRequestID::toJson() const {
    if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    return nullptr;
}

void normalizeJsonNumbers(nlohmann::json& value) {
    if (value.is_number_float()) {
        // The range is tested before the cast because converting a double outside the range of
        // int64_t is undefined. 3.0 becomes 3, while 3.5 and 1e19 stay floats.
        const double number = value.get<double>();
        // 2^63 is the first double past the signed range.
        if (std::isfinite(number) && std::trunc(number) == number && number >= -9223372036854775808.0 &&
            number < 9223372036854775808.0)
            value = static_cast<std::int64_t>(number);
    } else if (value.is_structured()) {
        for (auto& member : value) normalizeJsonNumbers(member);
    }
}

std::optional<MCPRequest> MCPRequest::decode(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    return fromJson(std::move(json));
}

std::optional<MCPBody> MCPBody::decode(std::string_view body) {
    auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    MCPBody decoded;
    if (!json.is_array()) {
        auto request = MCPRequest::fromJson(std::move(json));
        if (!request) return std::nullopt;
        decoded.messages.push_back(std::move(request));
        return decoded;
    }
    decoded.batch = true;
    // A failed element stays as an empty optional at its own position: [5, {a valid request}]
    // gives two entries, the first empty. A single unreadable message, by contrast, fails the
    // whole body above.
    for (auto& element : json) decoded.messages.push_back(MCPRequest::fromJson(std::move(element)));
    return decoded;
}

std::optional<MCPRequest> MCPRequest::fromJson(nlohmann::json json) {
    if (!json.is_object()) return std::nullopt;
    MCPRequest request;
    const auto jsonrpc = json.find("jsonrpc");
    if (jsonrpc == json.end() || !jsonrpc->is_string()) return std::nullopt;
    // Only the kind is tested; any version string is passed on in the request.
    request.jsonrpc = jsonrpc->get<std::string>();
    const auto id = json.find("id");
    // A null id is treated like a missing one, so an id that is set always holds a number or a
    // string.
    if (id != json.end() && !id->is_null()) {
        try {
            request.id = MCPRequestID::fromJson(*id);
        } catch (const std::invalid_argument&) {
            return std::nullopt;
        }
    }
    const auto method = json.find("method");
    if (method == json.end() || !method->is_string()) return std::nullopt;
    request.method = method->get<std::string>();
    const auto params = json.find("params");
    if (params != json.end() && !params->is_null()) {
        if (!params->is_object()) return std::nullopt;
        // The document was passed by value, so its params can be moved out instead of copied.
        request.params = std::move(*params);
        normalizeJsonNumbers(*request.params);
    }
    return request;
}

namespace {
std::string encoded(const nlohmann::json& message) {
    try {
        return message.dump();
    } catch (const nlohmann::json::exception&) {
        // Text that is not UTF-8 cannot be written; the answer is then empty.
        return {};
    }
}
}  // namespace

std::string MCPResponse::result(const MCPRequestID& id, const nlohmann::json& result) {
    return encoded({{"jsonrpc", "2.0"}, {"id", id.toJson()}, {"result", result}});
}

std::string MCPResponse::error(const MCPRequestID& id, std::int64_t code, const std::string& message) {
    return encoded({{"jsonrpc", "2.0"}, {"id", id.toJson()}, {"error", {{"code", code}, {"message", message}}}});
}

std::string MCPResponse::error(const MCPRequestID& id, MCPErrorCode code, const std::string& message) {
    return error(id, static_cast<std::int64_t>(code), message);
}

// No id could be read from such a body; the empty one is written as null.
std::string MCPResponse::parseError() { return error(MCPRequestID{}, MCPErrorCode::parseError, "JSON parse error"); }

std::string MCPResponse::invalidRequest() {
    return error(MCPRequestID{}, MCPErrorCode::invalidRequest, "Invalid Request");
}

}  // namespace ombrel
