#include "MCP/MCPProtocolHandlers.h"

#include "Platform/AppIdentity.h"

namespace ombrel {

void MCPProtocolHandlers::registerIn(MCPToolRegistry& registry) {
    registry.handlers["initialize"] = [](nlohmann::json) -> platform::Task<nlohmann::json> {
        co_return nlohmann::json{{"protocolVersion", kProtocolVersion},
                                 {"capabilities", {{"tools", nlohmann::json::object()}}},
                                 {"serverInfo", {{"name", platform::kApplicationName}}}};
    };
    registry.handlers["notifications/initialized"] = [](nlohmann::json) -> platform::Task<nlohmann::json> {
        co_return nullptr;
    };
    MCPToolRegistry* target = &registry;
    registry.handlers["tools/list"] = [target](nlohmann::json) -> platform::Task<nlohmann::json> {
        nlohmann::json tools = nlohmann::json::array();
        for (const auto& [name, definition] : target->definitions) tools.push_back(definition.toJson());
        co_return nlohmann::json{{"tools", tools}};
    };
}

}  // namespace ombrel
