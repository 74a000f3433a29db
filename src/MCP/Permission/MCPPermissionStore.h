#pragma once

#include "MCP/Permission/MCPPermissionDecision.h"

#include <mutex>
#include <optional>
#include <string>

namespace ombrel {
namespace platform {
class DefaultsStore;
}

/// The user's stored per-client, per-tool decisions (always allow, always deny), kept
/// in a user-defaults store under one top-level key. One store serves the whole
/// process: the server and the in-app agent share it.
class MCPPermissionStore {
public:
    MCPPermissionStore(platform::DefaultsStore& defaults, std::string topLevelKey)
        : defaults(defaults), topLevelKey(std::move(topLevelKey)) {}

    /// The stored decision for the client and tool, if any. The caller holds `lock`.
    std::optional<MCPPermissionDecision> decision(const std::string& client, const std::string& tool) const;
    /// Keeps `alwaysAllow` and `alwaysDeny`; other decisions store nothing.
    void record(const std::string& client, const std::string& tool, MCPPermissionDecision decision);

    platform::DefaultsStore& defaults;
    const std::string topLevelKey;
    mutable std::mutex lock;
};

}  // namespace ombrel
