#include "MCP/MCPProtocolHandlers.h"

#include "Platform/AppIdentity.h"

namespace ombrel {

void MCPProtocolHandlers::registerIn(MCPToolRegistry& registry) {
    using Params = std::optional<nlohmann::json>;
    using Session = std::shared_ptr<MCPSession>;
    using Result = platform::Task<std::optional<nlohmann::json>>;
    registry.registerMethod("initialize", [](Params, Session) -> Result {
        co_return nlohmann::json{{"protocolVersion", kProtocolVersion},
                                 {"capabilities", {{"tools", nlohmann::json::object()}}},
                                 {"serverInfo", {{"name", platform::kApplicationName}}}};
    });
    registry.registerMethod("notifications/initialized", [](Params, Session) -> Result { co_return std::nullopt; });
    MCPToolRegistry* target = &registry;
    registry.registerMethod("tools/list", [target](Params, Session) -> Result {
        co_return nlohmann::json{{"tools", target->allToolDefinitions()}};
    });
}

}  // namespace ombrel
