/*
 * Adapts the tool registry to the agent's tool interface: it offers the registry's user-facing
 * definitions and dispatches each call under one fixed session. A standard exception or dispatch
 * error becomes a result marked as failed, so the model reads the reason and the run can go on.
 */
#include "MCP/Agent/WorkspaceToolExecutor.h"

#include "MCP/MCPErrors.h"
#include "MCP/MCPSession.h"
#include "MCP/MCPToolRegistry.h"

namespace ombrel {

WorkspaceToolExecutor::WorkspaceToolExecutor(std::shared_ptr<MCPToolRegistry> registry,
                                             std::shared_ptr<MCPSession> session)
    : registry_(std::move(registry)), session_(std::move(session)) {}

std::vector<AgentToolSpec> WorkspaceToolExecutor::toolSpecs() const {
    std::vector<AgentToolSpec> offered;
    for (const auto& definition : registry_->userFacingToolDefinitions())
        offered.push_back({definition.name, definition.description, definition.inputSchema});
    return offered;
}

std::string WorkspaceToolExecutor::serialize(const std::optional<json>& value) {
    if (!value) return "null";
    if (value->is_string()) return value->get<std::string>();
    // An indent of -1 gives a single line. The replace handler puts U+FFFD in place of invalid
    // UTF-8, where the default handler would throw.
    return value->dump(-1, ' ', false, json::error_handler_t::replace);
}

platform::Task<AgentToolResult> WorkspaceToolExecutor::execute(AgentToolCall call) {
    std::optional<json> params;
    // An empty object, or input that is not an object, is dispatched as no parameters at all.
    if (call.input.is_object() && !call.input.empty()) params = call.input;
    std::optional<std::string> failure;
    std::optional<json> answer;
    try {
        auto dispatching = registry_->dispatchTool(call.name, std::move(params), session_);
        answer = co_await dispatching;
    } catch (const MCPDispatchError& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) co_return AgentToolResult{call.id, *failure, true};
    co_return AgentToolResult{call.id, serialize(answer), false};
}

}  // namespace ombrel
