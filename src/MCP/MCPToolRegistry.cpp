#include "MCP/MCPToolRegistry.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"

namespace ombrel {

MCPToolRegistry::MCPToolRegistry(std::shared_ptr<MCPPermissionStore> permissionStore,
                                 MCPPermissionPromptCoordinator* promptCoordinator,
                                 std::function<MCPPromptThreshold()> promptThreshold, NameResolver nameResolver)
    : permissionStore_(std::move(permissionStore)),
      promptCoordinator_(promptCoordinator),
      promptThreshold_(std::move(promptThreshold)),
      nameResolver_(std::move(nameResolver)) {}

void MCPToolRegistry::registerTool(MCPToolDefinition definition, Handler handler) {
    const std::string name = definition.name;
    handlers_[name] = std::move(handler);
    definitions_[name] = std::move(definition);
}

void MCPToolRegistry::registerMethod(const std::string& name, Handler handler) { handlers_[name] = std::move(handler); }

std::vector<MCPToolDefinition> MCPToolRegistry::userFacingToolDefinitions() const {
    std::vector<MCPToolDefinition> all;
    all.reserve(definitions_.size());
    for (const auto& [name, definition] : definitions_) all.push_back(definition);  // the map keeps name order
    return all;
}

std::vector<nlohmann::json> MCPToolRegistry::allToolDefinitions() const {
    std::vector<nlohmann::json> all;
    for (const auto& definition : userFacingToolDefinitions()) all.push_back(definition.toJson());
    return all;
}

const MCPToolDefinition* MCPToolRegistry::definition(const std::string& name) const {
    const auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : &it->second;
}

platform::Task<std::optional<nlohmann::json>> MCPToolRegistry::dispatch(std::string method,
                                                                        std::optional<nlohmann::json> params,
                                                                        std::shared_ptr<MCPSession> session,
                                                                        MCPTimings*) {
    const auto it = handlers_.find(method);
    if (it == handlers_.end()) throw MCPDispatchError(MCPErrorCode::methodNotFound, "Unknown method: " + method);
    co_return co_await it->second(std::move(params), std::move(session));
}

platform::Task<std::optional<nlohmann::json>> MCPToolRegistry::dispatchTool(std::string name,
                                                                            std::optional<nlohmann::json> params,
                                                                            std::shared_ptr<MCPSession> session,
                                                                            MCPTimings* timings) {
    if (!hasHandler(name)) throw MCPDispatchError(MCPErrorCode::methodNotFound, "Unknown tool: " + name);
    co_return co_await dispatch(std::move(name), std::move(params), std::move(session), timings);
}

std::string MCPToolRegistry::summarize(const std::optional<nlohmann::json>& params) {
    if (!params || params->empty()) return "{}";
    return params->dump();
}

}  // namespace ombrel
