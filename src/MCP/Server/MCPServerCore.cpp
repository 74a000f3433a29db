#include "MCP/Server/MCPServerCore.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Server/MCPRequestScreen.h"
#include "Platform/Log.h"
#include "Platform/ThreadCheck.h"

#include <algorithm>

namespace ombrel {

namespace {

constexpr const char* kJson = "application/json";
constexpr const char* kUnknownClient = "unknown";

std::string httpAnswer(int status, std::string_view body, const HTTPBuilder::Headers& extra = {}, bool closing = false) {
    return HTTPBuilder::response(status, body, kJson, extra, closing);
}

template <typename Clock>
std::int64_t millisecondsSince(typename Clock::time_point start) {
    return mcpWholeMilliseconds(Clock::now() - start);
}

}  // namespace

MCPServer::Core::Core(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth,
                      MCPServerOptions options)
    : registry(std::move(registry)),
      auth(std::move(auth)),
      options(options),
      stream("mcp-accept", options.idleTimeoutSeconds) {}

MCPServer::Core::~Core() { stream.stop(); }

void MCPServer::Core::start() {
    stream.start({
        .opened = [this](ConnectionId id) { connections[id]; },
        .received = [this](ConnectionId id, std::string_view bytes) { received(id, bytes); },
        .peerFinished = [this](ConnectionId id) { peerFinished(id); },
        .closed = [this](ConnectionId id) { closed(id); },
    });
}

void MCPServer::Core::stop() {
    stream.stop();
    for (const auto& [key, entry] : sessions) endPromptsOf(entry);
    sessions.clear();
    connectionSessions.clear();
}

// The server's thread.

void MCPServer::Core::received(ConnectionId id, std::string_view bytes) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    it->second.buffer.append(bytes);
    pump(id);
}

void MCPServer::Core::peerFinished(ConnectionId id) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    it->second.peerFinished = true;
    pump(id);
}

void MCPServer::Core::closed(ConnectionId id) {
    connections.erase(id);
    if (auto* main = platform::Scheduler::mainIfAny())
        main->post([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) self->forgetConnection(id);
        });
}

void MCPServer::Core::pump(ConnectionId id) {
    const auto it = connections.find(id);
    if (it == connections.end() || it->second.inFlight) return;
    Connection& connection = it->second;
    using Status = HTTPParser::Outcome::Status;
    auto outcome = HTTPParser::parse(connection.buffer, options.limits);
    switch (outcome.status) {
        case Status::incomplete:
            if (connection.peerFinished) stream.close(id);
            else stream.setReading(id, true);
            return;
        case Status::unreadable:
            // No answer can be framed for a head that cannot be read: the client learns by the close.
            connection.inFlight = true;
            connection.buffer.clear();
            stream.close(id);
            return;
        case Status::bodyTooLarge:
            connection.inFlight = true;
            connection.buffer.clear();
            stream.send(id, httpAnswer(413, R"({"error":"request too large"})", {}, true));
            stream.close(id);
            return;
        case Status::complete: break;
    }
    connection.buffer.erase(0, outcome.consumed);
    connection.inFlight = true;
    stream.setReading(id, false);
    const HTTPRequest& request = outcome.request;
    if (const auto refusal = MCPRequestScreen::refusal(request, *auth)) {
        HTTPBuilder::Headers extra;
        if (!refusal->allow.empty()) extra.emplace_back("Allow", refusal->allow);
        answer(id, httpAnswer(refusal->status, refusal->body, extra));
        return;
    }
    Incoming incoming;
    incoming.sessionHeader = request.header("mcp-session-id");
    incoming.clientHeader = request.header("x-mcp-client");
    if (request.method == "DELETE") {
        incoming.terminate = true;
    } else {
        auto decoded = MCPRequest::decode(request.body);
        if (!decoded) {
            answer(id, httpAnswer(200, MCPResponse::parseError()));
            return;
        }
        incoming.request = std::move(*decoded);
        incoming.timings.parseMs = millisecondsSince<std::chrono::steady_clock>(incoming.timings.start);
    }
    auto* main = platform::Scheduler::mainIfAny();
    if (!main) {
        stream.close(id);
        return;
    }
    main->post([weak = weak_from_this(), id, incoming = std::move(incoming)] {
        if (auto self = weak.lock()) platform::spawn(serve(self, id, incoming));
    });
}

void MCPServer::Core::answer(ConnectionId id, const std::string& bytes) {
    if (!connections.count(id)) return;
    // A failed write closes the connection at once, and `closed` forgets it.
    stream.send(id, bytes);
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    it->second.inFlight = false;
    pump(id);
}

// The main thread.

std::string MCPServer::Core::insertSession(ConnectionId id, bool announced) {
    while (sessions.size() >= std::max<std::size_t>(options.maxSessions, 1)) {
        const auto oldest = std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        endPromptsOf(oldest->second);
        sessions.erase(oldest);
    }
    auto session = std::make_shared<MCPSession>(kUnknownClient);
    std::string key = session->id.toString();
    sessions[key] = SessionEntry{std::move(session), announced, {id}, ++useCounter};
    connectionSessions[id] = key;
    return key;
}

std::shared_ptr<MCPSession> MCPServer::Core::sessionFor(ConnectionId id, const Incoming& incoming,
                                                         HTTPBuilder::Headers& extra) {
    std::string key;
    if (incoming.request.method == "initialize") {
        key = insertSession(id, true);
        extra.emplace_back("Mcp-Session-Id", key);
    } else if (incoming.sessionHeader) {
        if (!sessions.count(*incoming.sessionHeader)) return nullptr;
        key = *incoming.sessionHeader;
    } else if (const auto own = connectionSessions.find(id); own != connectionSessions.end() && sessions.count(own->second)) {
        key = own->second;
    } else {
        key = insertSession(id, false);
    }
    SessionEntry& entry = sessions[key];
    entry.connections.insert(id);
    entry.lastUse = ++useCounter;
    return entry.session;
}

void MCPServer::Core::forgetConnection(ConnectionId id) {
    const auto own = connectionSessions.find(id);
    if (own != connectionSessions.end()) {
        const auto entry = sessions.find(own->second);
        if (entry != sessions.end() && !entry->second.announced) {
            endPromptsOf(entry->second);
            sessions.erase(entry);
        }
        connectionSessions.erase(own);
    }
    for (auto& [key, entry] : sessions) entry.connections.erase(id);
}

void MCPServer::Core::endPromptsOf(const SessionEntry& entry) const {
    if (auto* prompts = registry->promptCoordinator()) prompts->cancelPromptsForSession(entry.session->id);
}

platform::Task<void> MCPServer::Core::serve(std::shared_ptr<Core> self, ConnectionId id, Incoming incoming) {
    OMBREL_ASSERT_MAIN_THREAD();
    auto reply = [&self, id](std::string bytes) {
        self->stream.post([core = self.get(), id, bytes = std::move(bytes)] { core->answer(id, bytes); });
    };
    if (incoming.terminate) {
        if (!incoming.sessionHeader) {
            reply(httpAnswer(405, R"({"error":"method not allowed"})", {{"Allow", "POST, DELETE"}}));
        } else if (const auto ended = self->sessions.find(*incoming.sessionHeader); ended == self->sessions.end()) {
            reply(httpAnswer(404, R"({"error":"unknown session"})"));
        } else {
            self->endPromptsOf(ended->second);
            self->sessions.erase(ended);
            reply(httpAnswer(204, ""));
        }
        co_return;
    }
    const MCPRequest& request = incoming.request;
    HTTPBuilder::Headers extra;
    const auto session = self->sessionFor(id, incoming, extra);
    if (!session) {
        // The session ended (or never was): the client starts a new one with "initialize".
        reply(httpAnswer(404, MCPResponse::error(request.id.value_or(MCPRequestID{}), -32001, "Session not found")));
        co_return;
    }
    if (auto* prompts = self->registry->promptCoordinator()) prompts->noteSessionActivity(session->id);
    if (session->clientId == kUnknownClient && incoming.clientHeader && !incoming.clientHeader->empty())
        session->declareClientName(*incoming.clientHeader);

    std::string label = request.method;
    if (request.method == "tools/call" && request.params) {
        const auto name = request.params->find("name");
        if (name != request.params->end() && name->is_string()) label += " name=" + name->get<std::string>();
    }
    session->currentTimings = incoming.timings;
    std::optional<nlohmann::json> result;
    std::optional<std::pair<std::int64_t, std::string>> failure;
    try {
        auto dispatching = self->registry->dispatch(request.method, request.params, session, &*session->currentTimings);
        result = co_await dispatching;
    } catch (const MCPDispatchError& error) {
        failure.emplace(static_cast<std::int64_t>(error.code), error.what());
    } catch (const std::exception& error) {
        failure.emplace(static_cast<std::int64_t>(MCPErrorCode::internalError), error.what());
    }
    MCPTimings timings = session->currentTimings.value_or(incoming.timings);
    session->currentTimings.reset();
    std::string bytes;
    if (request.id) {
        const auto encodeStart = std::chrono::steady_clock::now();
        // A handler that returns nothing answers an empty object: clients read a null result as a failure.
        const std::string body = failure ? MCPResponse::error(*request.id, failure->first, failure->second)
                                         : MCPResponse::result(*request.id, result.value_or(nlohmann::json::object()));
        bytes = httpAnswer(200, body, extra);
        timings.encodeMs = millisecondsSince<std::chrono::steady_clock>(encodeStart);
    } else {
        if (failure) platform::logLine("MCP: notification dispatch failed: " + request.method + " (" + failure->second + ")");
        bytes = httpAnswer(204, "", extra);
    }
    platform::logDetailLine(timings.formatted(label, session->clientId));
    reply(std::move(bytes));
}

}  // namespace ombrel
