#pragma once

#include "Platform/Date.h"
#include "Platform/LifetimeGuard.h"

#include <sigc++/sigc++.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class DesktopClientHookup;
class MCPPermissionStore;
class MCPServer;
}  // namespace ombrel

namespace ombrel::app {

/// What the settings' Agents section shows of the local MCP server and does to it: the
/// server's state, port and token, the agents connected now and their newest calls, the
/// grants remembered for good and their edits, and the hook-up of the desktop client.
/// Everything is handed out as plain rows; the section renders them and forwards the
/// user's clicks here. Main thread only.
class AgentsPaneModel {
public:
    struct Environment {
        /// The running server, or none.
        std::function<std::shared_ptr<MCPServer>()> server;
        /// Whether a start is under way.
        std::function<bool()> starting;
        /// Starts (true) or stops the server, after the setting changed.
        std::function<void(bool)> run;
        DesktopClientHookup* hookup = nullptr;
        /// Text the section copies (the token, the snippet); none: the section's own clipboard.
        std::function<void(const std::string&)> copy;
        /// The remembered grants; none: the program's store over the standard defaults.
        std::shared_ptr<MCPPermissionStore> grants;
    };
    /// The application delegate's server and the program's hook-up and grants.
    static Environment programEnvironment();

    /// One agent holding a session now.
    struct Agent {
        std::string clientId;
        std::chrono::system_clock::time_point connectedAt;
        bool operator==(const Agent&) const = default;
    };
    enum class CallOutcome { allowed, denied, failed };
    /// One call of an agent, as the audit list shows it.
    struct Call {
        std::string client;
        std::chrono::system_clock::time_point at;
        std::string tool;
        std::string arguments;
        CallOutcome outcome = CallOutcome::allowed;
        /// Why it was refused, or what went wrong ("" when it went through).
        std::string detail;
        bool operator==(const Call&) const = default;
    };
    enum class GrantAnswer { alwaysAllow, alwaysDeny };
    /// One answer remembered for good.
    struct Grant {
        std::string client;
        std::string tool;
        GrantAnswer answer = GrantAnswer::alwaysAllow;
        bool operator==(const Grant&) const = default;
    };
    /// Whether the desktop client's entry can start its bridge on this computer.
    enum class ClientStart { ready, needsNetwork, noRuntime };

    explicit AgentsPaneModel(Environment environment);
    ~AgentsPaneModel();
    AgentsPaneModel(const AgentsPaneModel&) = delete;
    AgentsPaneModel& operator=(const AgentsPaneModel&) = delete;

    // ---- The server --------------------------------------------------------------------

    /// Reads the server's port, token and secret-store failure again, and follows the
    /// changes of the server running now.
    void refresh();
    /// As last read.
    std::optional<int> port() const { return port_; }
    const std::optional<std::string>& token() const { return token_; }
    /// Why the token could not be kept in the secret store, as last read.
    const std::optional<std::string>& storeFailure() const { return storeFailure_; }
    /// Whether the server listens, with the setting that runs it `enabled`.
    bool running(bool enabled) const { return enabled && port_.has_value(); }
    /// The one line under the switch: listening where, starting, not running or off.
    std::string statusText(bool enabled) const;
    /// The address agents reach the server at ("" while it has no port).
    std::string endpoint() const;
    /// Starts or stops the server.
    void run(bool on);
    /// Emitted when the sessions or the calls of the server followed may read otherwise.
    sigc::signal<void()>& changed() { return changed_; }

    // ---- Agents and their calls --------------------------------------------------------

    /// The agents connected now, oldest first; none with no server.
    std::optional<std::vector<Agent>> agents() const;
    /// What an agent's row says of when it connected, relative to `now`: "connected 5 min. ago".
    static std::string connectedText(std::chrono::system_clock::time_point connectedAt, const Date& now);
    /// The newest calls of the agents connected now, newest first, at most `limit`;
    /// none with no server.
    std::optional<std::vector<Call>> recentCalls(std::size_t limit) const;
    /// Closes the client's connections; it has to connect again.
    void disconnect(const std::string& client);
    /// Forgets every grant of the client and closes its connections.
    void revokeAll(const std::string& client);

    // ---- Grants ------------------------------------------------------------------------

    /// Every remembered answer, by client then tool.
    std::vector<Grant> grants() const;
    void setGrant(const std::string& client, const std::string& tool, GrantAnswer answer);
    /// Forgets one answer: the next call asks again.
    void forgetGrant(const std::string& client, const std::string& tool);

    // ---- The desktop client ------------------------------------------------------------

    /// Whether the token can be renewed now (a server runs, a hook-up is at hand).
    bool canRegenerateToken() const;
    /// Renews the token (the client's entry is written again with it), lets go of the
    /// agents that hold the old one and reads the server again; then `done`. False when
    /// it cannot now (nothing is done, `done` is not called).
    bool regenerateToken(std::function<void()> done);
    /// Whether there is a port and a token to write the client's entry with.
    bool canConnectClient() const { return port_.has_value() && token_.has_value(); }
    /// Writes the client's entry; `done` gets the failure's text, or none. False when it
    /// cannot now (nothing is done, `done` is not called).
    bool connectClient(std::function<void(std::optional<std::string> failure)> done);
    void disconnectClient(std::function<void()> done);
    /// Whether the client holds an entry for this server.
    void detectClient(std::function<void(bool connected)> done);
    void checkClientStarts(std::function<void(ClientStart)> done);
    /// The configuration snippet for a client, with the port and token as last read.
    void snippet(std::function<void(std::string)> done);
    /// Hands `text` to the environment's copier; false when it has none.
    bool copy(const std::string& text) const;

private:
    std::shared_ptr<MCPServer> server() const;
    std::shared_ptr<MCPPermissionStore> grantStore() const;
    /// `done`, run only while this model lives.
    template <typename... Arguments>
    std::function<void(Arguments...)> whileAlive(std::function<void(Arguments...)> done) const;

    Environment environment_;
    std::optional<int> port_;
    std::optional<std::string> token_;
    std::optional<std::string> storeFailure_;
    std::weak_ptr<MCPServer> observed_;
    sigc::connection serverChanged_;
    sigc::signal<void()> changed_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel::app
