#pragma once

#include "Models/MCPPermissionDecision.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
namespace platform {
class DefaultsStore;
}
class MCPSession;

/// The user's stored per-client, per-tool decisions (always allow, always deny), kept
/// in a user-defaults store under one top-level key as {client: {tool: decision}}.
/// Nothing is kept in memory: every operation reads the defaults. Every instance
/// shares one process-wide lock, so the read-modify-write of the server's store, the
/// agent's and the settings window's never interleave.
class MCPPermissionStore {
public:
    /// The key the grants live under.
    static constexpr const char* kDefaultsKey = "ombrel.mcp.permissions";

    /// One stored answer, as the grants table lists it.
    struct GrantRow {
        std::string client;
        std::string tool;
        MCPPermissionDecision decision = MCPPermissionDecision::alwaysAllow;
        bool operator==(const GrantRow&) const = default;
    };

    MCPPermissionStore(platform::DefaultsStore& defaults, std::string topLevelKey = kDefaultsKey)
        : defaults(defaults), topLevelKey(std::move(topLevelKey)), lock(processLock()) {}

    /// The store over the standard defaults that the server, the in-app agent and the
    /// settings window share (instances differ only in address: they hold no state).
    static std::shared_ptr<MCPPermissionStore> shared();

    /// The name a session's grants are kept under: the declared client name, except
    /// that the name reserved for the in-app agent belongs to its sessions alone. An
    /// outside client that calls itself so gets a key of its own, and never the
    /// agent's grants.
    static std::string grantClient(const MCPSession& session);

    /// The stored decision for the client and tool, if any. The caller holds `lock`.
    std::optional<MCPPermissionDecision> decision(const std::string& client, const std::string& tool) const;
    /// The same, taking the lock itself.
    std::optional<MCPPermissionDecision> storedDecision(const std::string& client, const std::string& tool) const;
    /// Keeps `alwaysAllow` and `alwaysDeny`, replacing what the pair had; other
    /// decisions write nothing.
    void record(const std::string& client, const std::string& tool, MCPPermissionDecision decision);
    /// Forgets one pair's answer (a client left without answers is removed).
    void clear(const std::string& client, const std::string& tool);
    /// Forgets every answer of a client.
    void revokeAll(const std::string& client);
    /// Every stored answer, in no particular order.
    std::vector<GrantRow> allGrants() const;

    platform::DefaultsStore& defaults;
    const std::string topLevelKey;
    /// The one lock of every store in the process.
    std::mutex& lock;

private:
    static std::mutex& processLock();
};

}  // namespace ombrel
