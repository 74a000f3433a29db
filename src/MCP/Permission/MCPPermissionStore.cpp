/*
 * Keeps the user's lasting answers as one JSON object in the defaults. Each operation loads the
 * whole object through `readGrants`, so a change made through another instance is seen at the next
 * call. The writers load, change and store the object under the process-wide lock. `decision`
 * leaves the locking to its caller, who can then hold the lock across a lookup and the steps that
 * depend on it.
 */
#include "MCP/Permission/MCPPermissionStore.h"

#include "MCP/MCPSession.h"
#include "Platform/DefaultsStore.h"

#include <nlohmann/json.hpp>

namespace ombrel {

namespace {

constexpr const char* kAlwaysAllow = "alwaysAllow";
constexpr const char* kAlwaysDeny = "alwaysDeny";

// A text other than the two stored ones gives none, so such an entry counts as no answer, neither
// allow nor deny.
std::optional<MCPPermissionDecision> decisionFromRaw(const nlohmann::json& raw) {
    if (!raw.is_string()) return std::nullopt;
    const auto& text = raw.get_ref<const std::string&>();
    if (text == kAlwaysAllow) return MCPPermissionDecision::alwaysAllow;
    if (text == kAlwaysDeny) return MCPPermissionDecision::alwaysDeny;
    return std::nullopt;
}

/// The grant map as stored, or an empty one when the value is missing or is not a
/// map of maps of texts.
nlohmann::json readGrants(const platform::DefaultsStore& defaults, const std::string& key) {
    auto stored = defaults.value(key);
    if (!stored || !stored->is_object()) return nlohmann::json::object();
    // Checking both levels here lets the callers use `find`, `items` and indexing without a type
    // error. One wrong entry empties the whole result: {"a": {"x": "alwaysDeny"}, "b": 3} reads as
    // {}.
    for (const auto& [client, tools] : stored->items()) {
        if (!tools.is_object()) return nlohmann::json::object();
        for (const auto& [tool, decision] : tools.items())
            if (!decision.is_string()) return nlohmann::json::object();
    }
    return std::move(*stored);
}

}  // namespace

std::mutex& MCPPermissionStore::processLock() {
    // A local static is made once, at the first call, so it exists before a constructor binds its
    // reference to it.
    static std::mutex lock;
    return lock;
}

std::shared_ptr<MCPPermissionStore> MCPPermissionStore::shared() {
    // A store is its key, its defaults and the process's lock: every one made here is
    // the same store, and follows the standard defaults wherever they are.
    return std::make_shared<MCPPermissionStore>(platform::DefaultsStore::standard());
}

std::string MCPPermissionStore::grantClient(const MCPSession& session) {
    if (session.kind == MCPSessionKind::applicationAgent) return MCPSession::kApplicationAgentClient;
    // The comparison is exact, as are the JSON keys: a name that differs from the reserved one
    // only in case already has its own entry.
    if (session.clientId == MCPSession::kApplicationAgentClient) return session.clientId + " (outside client)";
    return session.clientId;
}

std::optional<MCPPermissionDecision> MCPPermissionStore::decision(const std::string& client,
                                                                   const std::string& tool) const {
    const auto grants = readGrants(defaults, topLevelKey);
    const auto tools = grants.find(client);
    if (tools == grants.end()) return std::nullopt;
    const auto entry = tools->find(tool);
    if (entry == tools->end()) return std::nullopt;
    return decisionFromRaw(*entry);
}

std::optional<MCPPermissionDecision> MCPPermissionStore::storedDecision(const std::string& client,
                                                                         const std::string& tool) const {
    std::lock_guard guard(lock);
    // `std::mutex` is not recursive, so a caller that already holds `lock` must use `decision`
    // instead.
    return decision(client, tool);
}

void MCPPermissionStore::record(const std::string& client, const std::string& tool, MCPPermissionDecision decision) {
    std::lock_guard guard(lock);
    // A one-time decision leaves an earlier lasting answer for the pair as it was.
    if (decision != MCPPermissionDecision::alwaysAllow && decision != MCPPermissionDecision::alwaysDeny) return;
    auto grants = readGrants(defaults, topLevelKey);
    grants[client][tool] = decision == MCPPermissionDecision::alwaysAllow ? kAlwaysAllow : kAlwaysDeny;
    defaults.set(topLevelKey, std::move(grants));
}

void MCPPermissionStore::clear(const std::string& client, const std::string& tool) {
    std::lock_guard guard(lock);
    auto grants = readGrants(defaults, topLevelKey);
    // The emptied client goes too, so no {client: {}} stays behind. An unknown client or tool
    // changes nothing in the map, which is still written back.
    if (const auto tools = grants.find(client); tools != grants.end()) {
        tools->erase(tool);
        if (tools->empty()) grants.erase(tools);
    }
    defaults.set(topLevelKey, std::move(grants));
}

void MCPPermissionStore::revokeAll(const std::string& client) {
    std::lock_guard guard(lock);
    auto grants = readGrants(defaults, topLevelKey);
    grants.erase(client);
    defaults.set(topLevelKey, std::move(grants));
}

std::vector<MCPPermissionStore::GrantRow> MCPPermissionStore::allGrants() const {
    std::lock_guard guard(lock);
    std::vector<GrantRow> rows;
    // The map needs a name here: `items()` only refers to it, and a temporary would be gone before
    // the loop ran.
    const nlohmann::json grants = readGrants(defaults, topLevelKey);
    for (const auto& [client, tools] : grants.items())
        for (const auto& [tool, raw] : tools.items())
            if (const auto decision = decisionFromRaw(raw)) rows.push_back({client, tool, *decision});
    return rows;
}

}  // namespace ombrel
