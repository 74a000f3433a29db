#pragma once

#include "MCP/MCPMessages.h"
#include "MCP/MCPServer.h"
#include "MCP/MCPTimings.h"
#include "MCP/Server/HTTPBuilder.h"
#include "Platform/LoopbackStreamServer.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel {

/// What the server keeps while it listens: the connections (on the server's thread)
/// and the sessions and the requests being answered (on the main thread). A job that the
/// server's thread runs holds a plain pointer to it (the thread ends before it goes);
/// one of the main thread holds it.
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
        /// The deadline of the request under way runs.
        bool deadlineArmed = false;
    };
    std::map<ConnectionId, Connection> connections;

    void received(ConnectionId id, std::string_view bytes);
    void peerFinished(ConnectionId id);
    void closed(ConnectionId id);
    /// Answers the next whole request of the connection's bytes, if any.
    void pump(ConnectionId id);
    /// Sends the answer of the connection's request and goes on with its next one.
    void answer(ConnectionId id, const std::string& bytes);
    void armDeadline(ConnectionId id, Connection& connection);

    /// A checked request handed to the main thread.
    struct Incoming {
        bool terminate = false;  // a DELETE of the session
        std::optional<std::string> sessionHeader;
        std::optional<std::string> clientHeader;
        MCPBody body;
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

    /// A request being answered, until its answer is handed back.
    struct RunningRequest {
        ConnectionId connection = 0;
        std::string sessionKey;
        std::optional<MCPRequestID> id;
        platform::CancellationSource cancellation;
    };
    std::map<std::uint64_t, RunningRequest> running;
    std::uint64_t runningCounter = 0;
    sigc::signal<void()> changed;

    static platform::Task<void> serve(std::shared_ptr<Core> self, ConnectionId id, Incoming incoming);
    /// Answers one message of a body; none for a notification.
    static platform::Task<std::optional<std::string>> answerMessage(std::shared_ptr<Core> self, ConnectionId id,
                                                                    std::string sessionKey, MCPRequest request,
                                                                    MCPTimings timings);
    /// The key of the session a request is served in (a new one for "initialize",
    /// whose id goes into `extra`); none when it names an unknown one.
    std::optional<std::string> sessionFor(ConnectionId id, const Incoming& incoming, bool initializes,
                                          HTTPBuilder::Headers& extra);
    std::string insertSession(ConnectionId id, bool announced);
    /// Forgets a session: its prompts and the requests it still runs end unanswered.
    void endSession(std::map<std::string, SessionEntry>::iterator entry);
    void forgetConnection(ConnectionId id);
    /// Cancels the running requests that `matches`: a prompt one of them waits on ends,
    /// and an answer given to it afterwards runs nothing.
    void cancelRunning(const std::function<bool(const RunningRequest&)>& matches);
    /// A session that goes answers its pending prompts "deny once": no prompt waits on
    /// a caller that can no longer be answered.
    void endPromptsOf(const SessionEntry& entry) const;
};

}  // namespace ombrel
