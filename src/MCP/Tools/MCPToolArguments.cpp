/*
 * Reads one tool call's JSON arguments by name and kind. The typed readers go through member,
 * which yields null when there are no arguments, when they are not an object, or when the key is
 * missing. The uuid reader builds on string, and requiredUuid on uuid, turning absence into an
 * error.
 */
#include "MCP/Tools/MCPToolArguments.h"

#include "MCP/MCPErrors.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace ombrel {

// Keeps a reference, not a copy, so the params must outlive this object.
MCPToolArguments::MCPToolArguments(const std::optional<nlohmann::json>& params) : params_(params) {}

const nlohmann::json* MCPToolArguments::member(const char* name) const {
    if (!params_ || !params_->is_object()) return nullptr;
    const auto it = params_->find(name);
    return it == params_->end() ? nullptr : &*it;
}

std::optional<std::string> MCPToolArguments::string(const char* name) const {
    const auto* value = member(name);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> MCPToolArguments::integer(const char* name) const {
    const auto* value = member(name);
    if (!value) return std::nullopt;
    if (value->is_number_integer()) {
        // Values above INT64_MAX would turn negative in the signed read below.
        if (value->is_number_unsigned() && value->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    if (!value->is_number_float()) return std::nullopt;
    // Both bounds are 2^63 in size, which a double holds exactly: -2^63 is accepted, while 2^63 is
    // refused because the largest signed value is one less.
    const double number = value->get<double>();
    // Exact integers only, inside the range a 64-bit integer holds.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2233720368547758e18 ||
        number >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

std::optional<bool> MCPToolArguments::boolean(const char* name) const {
    const auto* value = member(name);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<Uuid> MCPToolArguments::uuid(const char* name) const {
    const auto text = string(name);
    return text ? Uuid::parse(*text) : std::nullopt;
}

Uuid MCPToolArguments::requiredUuid(const char* name, const char* message) const {
    const auto id = uuid(name);
    if (!id) throw MCPDispatchError(MCPErrorCode::invalidParams, message);
    return *id;
}

}  // namespace ombrel
