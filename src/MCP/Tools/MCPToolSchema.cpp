/*
 * Builds the input schema JSON for tools and resolves the target a handler works on. Both
 * targetOnMain overloads move to the main thread, then lock the slot's weak pointer through
 * heldBy, which throws for a null slot or an expired target.
 */
#include "MCP/Tools/MCPToolSchema.h"

#include "MCP/MCPGraphProvider.h"

#include <nlohmann/json.hpp>

namespace ombrel::mcp_tools {

nlohmann::json property(const char* type, const char* description) {
    return {{"type", type}, {"description", description}};
}

nlohmann::json objectSchema(nlohmann::json properties, std::vector<std::string> required) {
    return {{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}

namespace {

template <typename Target>
std::shared_ptr<Target> heldBy(const TargetSlot<Target>& slot) {
    auto target = slot ? slot->lock() : nullptr;
    if (!target) throw MCPDispatchError(MCPErrorCode::internalError, "the map is not available");
    return target;
}

}  // namespace

platform::Task<std::shared_ptr<MCPGraphProvider>> targetOnMain(TargetSlot<MCPGraphProvider> slot) {
    // Has to come before heldBy: the slot is set on the main thread, so reading it elsewhere would
    // race.
    co_await platform::ResumeOnMain{};
    co_return heldBy(slot);
}

platform::Task<std::shared_ptr<MCPGraphMutator>> targetOnMain(TargetSlot<MCPGraphMutator> slot) {
    co_await platform::ResumeOnMain{};
    co_return heldBy(slot);
}

}  // namespace ombrel::mcp_tools
