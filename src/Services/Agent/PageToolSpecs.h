#pragma once

#include "Services/Agent/AgentTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// The eight page tools as the model sees them, and how their arguments are read.
namespace PageToolSpecs {

/// page_snapshot, page_click, page_type, page_select, page_scroll, page_navigate,
/// page_back, page_await_settle, in that order, with their descriptions and schemas.
std::vector<AgentToolSpec> all();

/// What a page tool does, as the chat's tool rows say it ("Click on the page"); none for
/// another tool.
std::optional<std::string> phrase(const std::string& tool);

/// An integer argument: a whole JSON number; another finite number within the signed
/// 64-bit range, truncated toward zero; a string that is wholly a base-10 integer with
/// an optional sign. Anything else (an absent key included) gives none.
std::optional<std::int64_t> intArg(const json& value);
std::optional<std::int64_t> intArg(const json& input, const char* key);
/// A string argument, only when the value is a JSON string.
std::optional<std::string> stringArg(const json& input, const char* key);
/// A boolean argument, only when the value is a JSON boolean; else false.
bool boolArg(const json& input, const char* key);

}  // namespace PageToolSpecs

}  // namespace ombrel
