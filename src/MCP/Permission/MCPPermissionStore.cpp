#include "MCP/Permission/MCPPermissionStore.h"

namespace ombrel {

// Nothing is stored yet: every call without a stored decision goes by the threshold.
std::optional<MCPPermissionDecision> MCPPermissionStore::decision(const std::string&, const std::string&) const {
    return std::nullopt;
}

void MCPPermissionStore::record(const std::string&, const std::string&, MCPPermissionDecision) {}

}  // namespace ombrel
