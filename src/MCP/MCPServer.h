#pragma once

#include "MCP/Auth/MCPAuth.h"
#include "MCP/MCPToolRegistry.h"
#include "MCP/Server/HTTPParser.h"
#include "Platform/SerialWorker.h"
#include "Platform/Task.h"

#include <sigc++/signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

/// Where the MCP server listens.
struct MCPEndpoint {
    /// Ports tried in order: 45871 to 45880.
    static std::vector<int> portCandidates();
    static constexpr const char* kPath = "/mcp";
};

/// A failure of the MCP server; `domain` and `code` say which ("MCPServer", 1: no
/// free port).
class MCPServerError : public std::runtime_error {
public:
    MCPServerError(std::string domain, std::int64_t code, const std::string& message)
        : std::runtime_error(message), domain(std::move(domain)), code(code) {}
    std::string domain;
    std::int64_t code;
};

/// How much the server lets a client do.
struct MCPServerOptions {
    /// A connection waiting for a request that sends nothing this long is closed.
    double idleTimeoutSeconds = 60.0;
    /// A request must have arrived whole this long after its first byte (the first
    /// request of a connection: after the connection opened), however busily the peer
    /// sends; else its connection is closed. A connection that has not shown the token
    /// is closed this long after it opened, whatever it sent.
    double requestDeadlineSeconds = 10.0;
    /// Connections that have not yet sent a request with the token, open at once; more
    /// wait in the listen queue until one goes.
    std::size_t maxUntrustedConnections = 64;
    HTTPParser::Limits limits;
    /// Sessions kept at most; the one used longest ago goes first.
    std::size_t maxSessions = 64;
};

/// The local MCP server: JSON-RPC over HTTP/1.1 on 127.0.0.1 only, every request with
/// the bearer token of `MCPAuth`, in MCP's Streamable HTTP manner ("initialize" answers
/// an "Mcp-Session-Id", which keys the session across the client's connections; a
/// client that sends none has one session per connection).
///
/// Threads: the sockets, the framing and the checks run on the server's own thread
/// ("mcp-accept"); binding and the token's first read on its worker ("mcp-server");
/// each request is dispatched on the main thread, where the registry's handlers run,
/// and its answer handed back; nothing on the main thread waits for a client. The
/// public functions are for the main thread.
class MCPServer {
public:
    MCPServer(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth,
              std::vector<int> portCandidates = MCPEndpoint::portCandidates(), MCPServerOptions options = {});
    ~MCPServer();
    MCPServer(const MCPServer&) = delete;
    MCPServer& operator=(const MCPServer&) = delete;

    /// Makes sure a token exists (adopting an older installation's), then binds
    /// 127.0.0.1 at the first free candidate port. Throws `MCPServerError` ("No free
    /// port in [...]") when none is free. A server stopped before the binding finished
    /// closes it again and does not listen.
    platform::Task<void> start();

    /// Closes the listener and every connection and forgets the sessions; the server
    /// stays stopped.
    void stop();

    std::optional<int> boundPort() const { return boundPort_; }
    bool isListening() const { return listening_; }
    const std::shared_ptr<MCPToolRegistry>& registry() const { return registry_; }
    const std::shared_ptr<MCPAuth>& auth() const { return auth_; }

    struct ConnectedSession {
        std::string clientId;
        std::chrono::system_clock::time_point connectedAt;
    };
    /// One entry per current session.
    std::vector<ConnectedSession> connectedSessions() const;
    /// The audit records of every current session, newest first, at most `limit`.
    std::vector<std::pair<std::string, MCPSession::AuditEntry>> recentAuditEntries(std::size_t limit) const;
    /// Forgets every session of the client and closes the connections they were used
    /// on: the client has to connect and initialize again.
    void disconnectClient(const std::string& clientId);
    /// Emitted on the main thread when a session came or went or a request was answered
    /// (the connected sessions or the audit may read otherwise).
    sigc::signal<void()>& changed();

    struct Core;

private:
    std::shared_ptr<MCPToolRegistry> registry_;
    std::shared_ptr<MCPAuth> auth_;
    std::vector<int> portCandidates_;
    std::optional<int> boundPort_;
    bool listening_ = false;
    bool stopped_ = false;
    bool binding_ = false;
    std::shared_ptr<Core> core_;
    platform::SerialWorker queue_{"mcp-server"};
};

}  // namespace ombrel
