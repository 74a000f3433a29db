#pragma once

#include <mutex>
#include <string>

namespace ombrel {
namespace platform {
class DefaultsStore;
}

/// The persisted per-client, per-tool grants of the MCP server, kept in a user-defaults
/// store under one top-level key.
class MCPPermissionStore {
public:
    MCPPermissionStore(platform::DefaultsStore& defaults, std::string topLevelKey)
        : defaults(defaults), topLevelKey(std::move(topLevelKey)) {}

    platform::DefaultsStore& defaults;
    const std::string topLevelKey;
    std::mutex lock;
};

}  // namespace ombrel
