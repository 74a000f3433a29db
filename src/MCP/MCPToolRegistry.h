#pragma once

#include "MCP/MCPErrors.h"
#include "MCP/MCPSession.h"
#include "MCP/MCPTimings.h"
#include "Models/MCPPromptThreshold.h"
#include "Platform/Task.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ombrel {

class MCPPermissionStore;
class MCPPermissionPromptCoordinator;

/// How a tool is gated: never, per client and tool, or per site (not offered yet:
/// refused).
enum class MCPPermissionBucket { silent, perTool, perDomain };
/// Whether a tool's effect is hard to undo; the prompt threshold may ask only for these.
enum class MCPToolSensitivity { standard, destructive };

/// One tool as the MCP clients and the agent see it.
struct MCPToolDefinition {
    std::string name;
    MCPPermissionBucket bucket = MCPPermissionBucket::perTool;
    MCPToolSensitivity sensitivity = MCPToolSensitivity::standard;
    std::string description;
    nlohmann::json inputSchema = nlohmann::json::object();

    /// The form "tools/list" publishes: name, description and input schema.
    nlohmann::json toJson() const {
        return {{"name", name}, {"description", description}, {"inputSchema", inputSchema}};
    }
};

/// The one table of everything an MCP client or the in-app agent can call: the
/// protocol's methods and the tools, run through the permission gate.
class MCPToolRegistry {
public:
    /// Runs one call: the parameter object (absent when none was sent) and the caller.
    /// Fails by throwing `MCPDispatchError` (any other exception is an internal error).
    using Handler = std::function<platform::Task<std::optional<nlohmann::json>>(
        std::optional<nlohmann::json> params, std::shared_ptr<MCPSession> session)>;
    /// Turns a call's ids into a name for the prompt ("the topic 'Rust'").
    using NameResolver = std::function<platform::Task<std::optional<std::string>>(
        std::string tool, std::optional<nlohmann::json> params)>;

    MCPToolRegistry(std::shared_ptr<MCPPermissionStore> permissionStore = nullptr,
                    MCPPermissionPromptCoordinator* promptCoordinator = nullptr,
                    std::function<MCPPromptThreshold()> promptThreshold = nullptr, NameResolver nameResolver = nullptr);

    /// Stores the tool's handler and definition under its name, replacing any before.
    void registerTool(MCPToolDefinition definition, Handler handler);
    /// Stores a method's handler under its name, replacing any before.
    void registerMethod(const std::string& name, Handler handler);

    /// Every tool definition, in ascending name order.
    std::vector<MCPToolDefinition> userFacingToolDefinitions() const;
    /// The same, each in its published form.
    std::vector<nlohmann::json> allToolDefinitions() const;
    /// Whether a protocol method or a tool of the name is registered.
    bool hasHandler(const std::string& name) const { return methods_.count(name) != 0 || tools_.count(name) != 0; }
    const MCPToolDefinition* definition(const std::string& name) const;

    /// Runs a protocol method (a JSON-RPC request's) and writes the session's audit
    /// entry ("tools/call" leaves the tool's own entry instead: one call, one entry). A
    /// tool's name is no method: tools run only through the gate, so a request naming
    /// a tool as its method is "Unknown method" and never runs ungated.
    platform::Task<std::optional<nlohmann::json>> dispatch(std::string method, std::optional<nlohmann::json> params,
                                                           std::shared_ptr<MCPSession> session,
                                                           MCPTimings* timings = nullptr);
    /// Puts a tool call through the permission gate, then runs it, auditing it as
    /// `dispatch` does. A method's name called as a tool ("tools/list") runs that
    /// method as a silent tool; a tool and a method may share a name ("ping"). A call
    /// whose `request` is cancelled while it waits for the user's answer is refused,
    /// whatever the answer.
    platform::Task<std::optional<nlohmann::json>> dispatchTool(std::string name, std::optional<nlohmann::json> params,
                                                               std::shared_ptr<MCPSession> session,
                                                               MCPTimings* timings = nullptr,
                                                               platform::CancellationToken request = {});

    /// The one-line summary of a call's arguments for prompts and the audit, secrets
    /// masked: "{name=Rust, token=***}".
    static std::string summarize(const std::optional<nlohmann::json>& params);

    const std::shared_ptr<MCPPermissionStore>& permissionStore() const { return permissionStore_; }
    MCPPermissionPromptCoordinator* promptCoordinator() const { return promptCoordinator_; }
    /// The threshold as the setting stands now (`destructive` without a reader).
    MCPPromptThreshold promptThreshold() const {
        return promptThreshold_ ? promptThreshold_() : MCPPromptThreshold::destructive;
    }
    const NameResolver& nameResolver() const { return nameResolver_; }

private:
    platform::Task<std::optional<nlohmann::json>> run(std::string name, Handler handler,
                                                      std::optional<nlohmann::json> params,
                                                      std::shared_ptr<MCPSession> session, MCPTimings* timings);

    /// The protocol's methods and the tools, apart: the two may share a name.
    std::map<std::string, Handler> methods_;
    std::map<std::string, Handler> tools_;
    std::map<std::string, MCPToolDefinition> definitions_;
    std::shared_ptr<MCPPermissionStore> permissionStore_;
    MCPPermissionPromptCoordinator* promptCoordinator_;
    std::function<MCPPromptThreshold()> promptThreshold_;
    NameResolver nameResolver_;
};

}  // namespace ombrel
