#pragma once

#include "Platform/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

/// The arguments of one tool call as the tools read them: an argument counts only
/// when it has the kind the tool expects (a string, an integer, a boolean); any other
/// value, like a missing one or missing arguments altogether, reads as absent.
class MCPToolArguments {
public:
    explicit MCPToolArguments(const std::optional<nlohmann::json>& params);

    std::optional<std::string> string(const char* name) const;
    /// A JSON number with an exact integer value (3 or 3.0) in the 64-bit range.
    std::optional<std::int64_t> integer(const char* name) const;
    std::optional<bool> boolean(const char* name) const;
    /// A string that parses as a UUID (either letter case); else throws
    /// `MCPDispatchError` `invalidParams` with `message`.
    Uuid requiredUuid(const char* name, const char* message) const;
    /// A string that parses as a UUID; none otherwise.
    std::optional<Uuid> uuid(const char* name) const;

private:
    const nlohmann::json* member(const char* name) const;

    const std::optional<nlohmann::json>& params_;
};

}  // namespace ombrel
