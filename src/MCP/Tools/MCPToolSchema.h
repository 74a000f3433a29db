#pragma once

#include "MCP/MCPErrors.h"
#include "Platform/Task.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ombrel {
class MCPGraphMutator;
class MCPGraphProvider;
}  // namespace ombrel

namespace ombrel::mcp_tools {

// What the read and the write tools' catalogues and handlers have in common.

/// A property of a tool's input schema: its JSON type and its description.
nlohmann::json property(const char* type, const char* description);
/// A tool's input schema: an object of `properties`, the `required` ones named.
nlohmann::json objectSchema(nlohmann::json properties, std::vector<std::string> required);

/// Where the handlers find what they work on at each call: set and read on the main
/// thread only, so it can come (or go) after the registration.
template <typename Target>
using TargetSlot = std::shared_ptr<std::weak_ptr<Target>>;

/// What the slot holds, for one call, once on the main thread; the call fails with
/// `internalError` "the map is not available" while it holds nothing. One plain function
/// for each target: a coroutine template's instantiation does not assemble under Clang
/// 14's AddressSanitizer.
platform::Task<std::shared_ptr<MCPGraphProvider>> targetOnMain(TargetSlot<MCPGraphProvider> slot);
platform::Task<std::shared_ptr<MCPGraphMutator>> targetOnMain(TargetSlot<MCPGraphMutator> slot);

}  // namespace ombrel::mcp_tools
