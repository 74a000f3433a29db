#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ombrel::platform {

/// The answer of a script run in a page: a JSON value, or an error text.
struct JavaScriptResult {
    nlohmann::json value;
    std::optional<std::string> error;
    bool ok() const { return !error.has_value(); }
};

}  // namespace ombrel::platform
