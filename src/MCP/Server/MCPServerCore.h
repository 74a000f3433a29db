#pragma once

#include "MCP/MCPMessages.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTimings.h"
#include "MCP/Server/HTTPBuilder.h"
#include "Platform/LoopbackStreamServer.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace ombrel {

/// What the server keeps while it listens: the connections (on the server's thread)
/// and the sessions (on the main thread). A job that the server's thread runs holds a
/// plain pointer to it (the thread ends before it goes); one of the main thread holds it.
struct MCPServer::Core : std::enable_shared_from_this<MCPServer::Core> {
    using ConnectionId = platform::LoopbackStreamServer::ConnectionId;

    Core(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth, MCPServerOptions options);
    ~Core();

    /// Starts serving on the bound port.
    void start();
    /// Closes everything; the sessions go.
    void stop();

    std::shared_ptr<MCPToolRegistry> registry;
    std::shared_ptr<MCPAuth> auth;
    MCPServerOptions options;
    platform::LoopbackStreamServer stream;

    // The server's thread.
    struct Connection {
        std::string buffer;
        /// A request is being answered: nothing more is read or parsed meanwhile.
        bool inFlight = false;
        bool peerFinished = false;
    };
    std::map<ConnectionId, Connection> connections;

    void received(ConnectionId id, std::string_view bytes);
    void peerFinished(ConnectionId id);
    void closed(ConnectionId id);
    /// Answers the next whole request of the connection's bytes, if any.
    void pump(ConnectionId id);
    /// Sends the answer of the connection's request and goes on with its next one.
    void answer(ConnectionId id, const std::string& bytes);

    /// A checked request handed to the main thread.
    struct Incoming {
        bool terminate = false;  // a DELETE of the session
        std::optional<std::string> sessionHeader;
        std::optional<std::string> clientHeader;
        MCPRequest request;
        MCPTimings timings;
    };

    // The main thread.
    struct SessionEntry {
        std::shared_ptr<MCPSession> session;
        /// Its id was given to the client ("initialize"); else it is its connection's own.
        bool announced = false;
        std::set<ConnectionId> connections;
        std::uint64_t lastUse = 0;
    };
    std::map<std::string, SessionEntry> sessions;
    /// The session of a connection whose requests name none.
    std::map<ConnectionId, std::string> connectionSessions;
    std::uint64_t useCounter = 0;

    static platform::Task<void> serve(std::shared_ptr<Core> self, ConnectionId id, Incoming incoming);
    /// The session a request is served in (a new one for "initialize", whose id goes
    /// into `extra`); none when it names an unknown one.
    std::shared_ptr<MCPSession> sessionFor(ConnectionId id, const Incoming& incoming, HTTPBuilder::Headers& extra);
    std::string insertSession(ConnectionId id, bool announced);
    void forgetConnection(ConnectionId id);
    /// A session that goes answers its pending prompts "deny once": no prompt waits on
    /// a caller that can no longer be answered.
    void endPromptsOf(const SessionEntry& entry) const;
};

}  // namespace ombrel
