/*
 * Installs the protocol's methods as coroutine handlers in the tool registry and turns tool
 * results into text. Initialization puts the client's name into the session, and listing reads the
 * registry's definitions. A tool call goes back into the same registry through dispatchTool,
 * carrying the timings and the cancellation of the session's current request. The two tool
 * handlers hold a plain pointer to the registry, which must therefore outlive them.
 */
#include "MCP/MCPProtocolHandlers.h"

#include "Platform/AppIdentity.h"

namespace ombrel {

std::string MCPProtocolHandlers::jsonString(const std::optional<nlohmann::json>& value) {
    if (!value) return "null";
    std::string text;
    try {
        text = value->dump();
    } catch (const nlohmann::json::exception&) {
        // Only text that is not UTF-8 fails to write.
        if (value->is_string()) return value->get<std::string>();
        // An object or array with such text anywhere inside is given up as a whole.
        return "null";
    }
    // A lone string keeps its slashes: "a/b" is written as "a/b", but ["a/b"] as ["a\/b"].
    if (!value->is_structured()) return text;
    // A "/" appears only inside strings, where "\/" reads as the same character.
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

void MCPProtocolHandlers::registerIn(MCPToolRegistry& registry) {
    using Params = std::optional<nlohmann::json>;
    using Session = std::shared_ptr<MCPSession>;
    using Result = platform::Task<std::optional<nlohmann::json>>;
    registry.registerMethod("initialize", [](Params params, Session session) -> Result {
        // A missing or malformed clientInfo is no error: the session just keeps the name it had.
        if (params && params->is_object()) {
            const auto info = params->find("clientInfo");
            if (info != params->end() && info->is_object()) {
                const auto name = info->find("name");
                if (name != info->end() && name->is_string() && !name->get<std::string>().empty())
                    session->declareClientName(name->get<std::string>());
            }
        }
        co_return nlohmann::json{{"protocolVersion", kProtocolVersion},
                                 {"capabilities", {{"tools", {{"listChanged", false}}}}},
                                 {"serverInfo", {{"name", kServerName}, {"version", platform::kApplicationVersion}}},
                                 {"instructions", workspaceGuide()}};
    });
    registry.registerMethod("notifications/initialized", [](Params, Session) -> Result { co_return std::nullopt; });
    registry.registerMethod("ping", [](Params, Session) -> Result { co_return nlohmann::json::object(); });
    MCPToolRegistry* target = &registry;
    registry.registerMethod("tools/list", [target](Params, Session) -> Result {
        auto tools = target->allToolDefinitions();
        // Clients refuse the whole list when one tool's input schema is not an object's.
        for (auto& tool : tools) {
            // Indexing adds a null member when the tool has no schema, which the next test
            // replaces, so such a tool is listed with {"type": "object"}.
            auto& schema = tool["inputSchema"];
            if (!schema.is_object()) schema = nlohmann::json::object();
            if (!schema.contains("type")) schema["type"] = "object";
        }
        co_return nlohmann::json{{"tools", std::move(tools)}};
    });
    registry.registerMethod("tools/call", [target](Params params, Session session) -> Result {
        if (!params || !params->is_object() || !params->contains("name") || !(*params)["name"].is_string())
            throw MCPDispatchError(MCPErrorCode::invalidParams, "tools/call requires 'name'");
        std::string name = (*params)["name"].get<std::string>();
        std::optional<nlohmann::json> arguments;
        // Arguments that are not an object are dropped, and the tool is called as if none had been
        // sent.
        if (const auto it = params->find("arguments"); it != params->end() && it->is_object()) arguments = *it;
        // Both are read before the first wait, while the session's fields still describe this
        // request. The pointer reaches into the session, which the coroutine's own parameter keeps
        // alive.
        MCPTimings* timings = session->currentTimings ? &*session->currentTimings : nullptr;
        const platform::CancellationToken request =
            session->currentCancellation.value_or(platform::CancellationToken{});
        std::string text;
        bool failed = false;
        try {
            auto calling = target->dispatchTool(std::move(name), std::move(arguments), session, timings, request);
            text = jsonString(co_await calling);
        } catch (const MCPDispatchError& error) {
            // The registry turns whatever a tool's handler throws into this type, so a failing
            // tool gives an ordinary result with isError true. A missing name is thrown outside
            // this try and fails the method itself.
            text = error.what();
            failed = true;
        }
        co_return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})},
                                 {"isError", failed}};
    });
}

}  // namespace ombrel
