/*
 * Turns bytes from local connections into JSON-RPC answers, split over two threads. The server's
 * thread buffers bytes, cuts out one HTTP request at a time, screens it and posts it to the main
 * thread, where a coroutine picks its session, dispatches its messages and posts the finished
 * answer back. `connections` belongs to the server's thread, while `sessions`,
 * `connectionSessions` and `running` belong to the main thread, so the two sides exchange posted
 * jobs instead of locking. A connection's `inFlight` flag holds back its next request until the
 * current one has been answered.
 */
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

// `closing` is passed on to the response builder; of the answers built here, only the 413 sets it,
// since that connection is closed right after.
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
      stream("mcp-accept", options.idleTimeoutSeconds, options.maxUntrustedConnections) {}

// The stream is stopped by hand because its callbacks capture a plain `this` and use
// `connections`. That map is declared after `stream`, so it is destroyed first, and a callback
// running then would touch a dead map.
MCPServer::Core::~Core() { stream.stop(); }

void MCPServer::Core::start() {
    // The `opened` callback also creates the connection's entry, through `connections[id]`. The
    // other callbacks look the entry up and do nothing to `connections` when it is missing.
    stream.start({
        .opened =
            [this](ConnectionId id) {
                // Its first request is due from now: a peer that sends nothing, or a byte
                // now and then, holds its connection no longer than the deadline.
                armDeadline(id, connections[id]);
            },
        .received = [this](ConnectionId id, std::string_view bytes) { received(id, bytes); },
        .peerFinished = [this](ConnectionId id) { peerFinished(id); },
        .closed = [this](ConnectionId id) { closed(id); },
    });
}

void MCPServer::Core::stop() {
    // The stream goes first, so no new request comes in while the sessions are taken down. Prompts
    // are ended before `sessions` is cleared, because that step needs each entry's session id.
    stream.stop();
    cancelRunning([](const RunningRequest&) { return true; });
    for (const auto& [key, entry] : sessions) endPromptsOf(entry);
    sessions.clear();
    connectionSessions.clear();
    changed.emit();
}

// The server's thread.

void MCPServer::Core::armDeadline(ConnectionId id, Connection& connection) {
    // An armed deadline is not set again, so a request that trickles in cannot push its own limit
    // back. Zero or a negative number of seconds turns request deadlines off.
    if (connection.deadlineArmed || options.requestDeadlineSeconds <= 0) return;
    connection.deadlineArmed = true;
    stream.setDeadline(id, options.requestDeadlineSeconds);
}

void MCPServer::Core::received(ConnectionId id, std::string_view bytes) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    // The first byte of a request starts its deadline.
    if (it->second.buffer.empty()) armDeadline(id, it->second);
    it->second.buffer.append(bytes);
    pump(id);
}

void MCPServer::Core::peerFinished(ConnectionId id) {
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    // The flag is read by `pump`: whole requests already in the buffer are still taken up, and the
    // connection closes once what remains is not a complete request.
    it->second.peerFinished = true;
    // A client that leaves while its request is answered no longer waits for the
    // answer: nothing it asked the user about may still be carried out.
    if (it->second.inFlight)
        if (auto* main = platform::Scheduler::mainIfAny())
            main->post([weak = weak_from_this(), id] {
                if (auto self = weak.lock())
                    self->cancelRunning([id](const RunningRequest& request) { return request.connection == id; });
            });
    pump(id);
}

void MCPServer::Core::closed(ConnectionId id) {
    // The entry goes before the main thread hears of it, so an answer still on its way finds no
    // connection in `answer` and is dropped.
    connections.erase(id);
    if (auto* main = platform::Scheduler::mainIfAny())
        main->post([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) self->forgetConnection(id);
        });
}

// Called after new bytes, after the peer's end and after an answer. It does nothing while a
// request is in flight, so answers leave in the order the requests came, even when a client sends
// several without waiting.
void MCPServer::Core::pump(ConnectionId id) {
    const auto it = connections.find(id);
    if (it == connections.end() || it->second.inFlight) return;
    Connection& connection = it->second;
    using Status = HTTPParser::Outcome::Status;
    auto outcome = HTTPParser::parse(connection.buffer, options.limits);
    switch (outcome.status) {
        case Status::incomplete:
            if (connection.peerFinished) {
                // No further bytes can complete the request, so waiting longer would only hold the
                // connection.
                stream.close(id);
                return;
            }
            if (!connection.buffer.empty()) armDeadline(id, connection);
            // Undoes the pause made when the previous request was taken up; without it a kept
            // connection would never deliver its next request.
            stream.setReading(id, true);
            return;
        case Status::unreadable:
            // No answer can be framed for a head that cannot be read: the client learns by the close.
            connection.inFlight = true;
            connection.buffer.clear();
            stream.close(id);
            return;
        case Status::bodyTooLarge:
            // Sent directly and not through `answer`, which would clear `inFlight` and go on
            // parsing. The flag stays set, so leftover bytes of the oversized body are not taken
            // for a new request.
            connection.inFlight = true;
            connection.buffer.clear();
            stream.send(id, httpAnswer(413, R"({"error":"request too large"})", {}, true));
            stream.close(id);
            return;
        case Status::complete: break;
    }
    // Only the parsed request is removed. If two requests of 200 bytes arrive together, 200 bytes
    // stay for the `pump` that follows the first answer.
    connection.buffer.erase(0, outcome.consumed);
    connection.inFlight = true;
    stream.setReading(id, false);
    const HTTPRequest& request = outcome.request;
    if (const auto refusal = MCPRequestScreen::refusal(request, *auth)) {
        // A stranger's time keeps running: refused requests do not buy it more.
        HTTPBuilder::Headers extra;
        if (!refusal->allow.empty()) extra.emplace_back("Allow", refusal->allow);
        // `answer` may close the connection or start its next request, so `connection` can dangle
        // afterwards: return at once. The same holds for the parse error below.
        answer(id, httpAnswer(refusal->status, refusal->body, extra));
        return;
    }
    // It showed the token: its request is in, and it no longer counts against the cap
    // of strangers.
    connection.deadlineArmed = false;
    // Clearing the flag and the timer belongs together: with the flag left set, `armDeadline`
    // would skip the next request, which would then have no limit.
    stream.setDeadline(id, std::nullopt);
    stream.setTrusted(id);
    Incoming incoming;
    incoming.sessionHeader = request.header("mcp-session-id");
    incoming.clientHeader = request.header("x-mcp-client");
    if (request.method == "DELETE") {
        incoming.terminate = true;
    } else {
        auto decoded = MCPBody::decode(request.body);
        if (!decoded) {
            // A body that cannot be decoded is answered from this thread: HTTP status 200 with the
            // JSON-RPC parse error inside. No session is looked up or created for it.
            answer(id, httpAnswer(200, MCPResponse::parseError()));
            return;
        }
        incoming.body = std::move(*decoded);
        incoming.timings.parseMs = millisecondsSince<std::chrono::steady_clock>(incoming.timings.start);
    }
    auto* main = platform::Scheduler::mainIfAny();
    if (!main) {
        // Without a main thread scheduler nobody can serve the request, so the client learns by
        // the close instead of waiting.
        stream.close(id);
        return;
    }
    // The job holds the server weakly while it is queued and does nothing if the server has gone.
    // Once started, `serve` owns a strong reference, which keeps the server alive across its
    // suspensions.
    main->post([weak = weak_from_this(), id, incoming = std::move(incoming)] {
        if (auto self = weak.lock()) platform::spawn(serve(self, id, incoming));
    });
}

// Runs on the server's thread, called by `pump` for refusals and parse errors, and by the job
// `serve` posts for the rest.
void MCPServer::Core::answer(ConnectionId id, const std::string& bytes) {
    if (!connections.count(id)) return;
    // A failed write closes the connection at once, and `closed` forgets it.
    stream.send(id, bytes);
    // Looked up again, since the send may have erased the entry and an iterator taken before it
    // would be invalid.
    const auto it = connections.find(id);
    if (it == connections.end()) return;
    it->second.inFlight = false;
    pump(id);
}

// The main thread.

std::string MCPServer::Core::insertSession(ConnectionId id, bool announced) {
    // Makes room by ending the least recently used session. The limit is at least 1: with a limit
    // of 0 the loop would go on with an empty map and hand `end()` to `endSession`. With
    // `maxSessions` 3 and three sessions, one is ended and the new one makes three again.
    while (sessions.size() >= std::max<std::size_t>(options.maxSessions, 1)) {
        const auto oldest = std::min_element(sessions.begin(), sessions.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        endSession(oldest);
    }
    auto session = std::make_shared<MCPSession>(kUnknownClient);
    std::string key = session->id.toString();
    sessions[key] = SessionEntry{std::move(session), announced, {id}, ++useCounter};
    // Replaces an earlier link, so after an "initialize" the requests of this connection that
    // carry no session header use the new session.
    connectionSessions[id] = key;
    return key;
}

// Tries in order: a new session for "initialize", even if a header names another one; the session
// the header names; the connection's own; and last a new unannounced one. A header naming an
// unknown session never falls back to the connection's own.
std::optional<std::string> MCPServer::Core::sessionFor(ConnectionId id, const Incoming& incoming, bool initializes,
                                                        HTTPBuilder::Headers& extra) {
    std::string key;
    if (initializes) {
        key = insertSession(id, true);
        extra.emplace_back("Mcp-Session-Id", key);
    } else if (incoming.sessionHeader) {
        if (!sessions.count(*incoming.sessionHeader)) return std::nullopt;
        key = *incoming.sessionHeader;
    } else if (const auto own = connectionSessions.find(id); own != connectionSessions.end() && sessions.count(own->second)) {
        key = own->second;
    } else {
        key = insertSession(id, false);
    }
    SessionEntry& entry = sessions[key];
    entry.connections.insert(id);
    // A counter serves instead of a clock: its values are distinct, so the choice of the oldest
    // session has no ties.
    entry.lastUse = ++useCounter;
    return key;
}

// The erase comes last because the prompts are ended through the entry. `connectionSessions` may
// still hold the key afterwards, which is why `sessionFor` checks it against `sessions`.
void MCPServer::Core::endSession(std::map<std::string, SessionEntry>::iterator entry) {
    const std::string key = entry->first;
    cancelRunning([&key](const RunningRequest& request) { return request.sessionKey == key; });
    endPromptsOf(entry->second);
    sessions.erase(entry);
}

void MCPServer::Core::forgetConnection(ConnectionId id) {
    // What the connection still waits for is no longer wanted: it cannot be answered.
    cancelRunning([id](const RunningRequest& request) { return request.connection == id; });
    const auto own = connectionSessions.find(id);
    if (own != connectionSessions.end()) {
        const auto entry = sessions.find(own->second);
        // A session the client was never told of is of no use without its connection. An announced
        // one stays, so the client can name it from another connection.
        if (entry != sessions.end() && !entry->second.announced) endSession(entry);
        connectionSessions.erase(own);
    }
    for (auto& [key, entry] : sessions) entry.connections.erase(id);
    changed.emit();
}

void MCPServer::Core::cancelRunning(const std::function<bool(const RunningRequest&)>& matches) {
    // Cancelling resumes waiting calls, which take their entries off the table.
    std::vector<platform::CancellationSource> ending;
    for (const auto& [ticket, request] : running)
        if (matches(request)) ending.push_back(request.cancellation);
    for (auto& source : ending) source.cancel();
}

void MCPServer::Core::endPromptsOf(const SessionEntry& entry) const {
    if (auto* prompts = registry->promptCoordinator()) prompts->cancelPromptsForSession(entry.session->id);
}

platform::Task<void> MCPServer::Core::serve(std::shared_ptr<Core> self, ConnectionId id, Incoming incoming) {
    OMBREL_ASSERT_MAIN_THREAD();
    // Goes through the server's thread because `answer` touches `connections`. Each path below
    // must reply exactly once, even with an empty body: the reply clears `inFlight`, and without
    // it the connection would stay paused.
    auto reply = [&self, id](std::string bytes) {
        self->stream.post([core = self.get(), id, bytes = std::move(bytes)] { core->answer(id, bytes); });
    };
    if (incoming.terminate) {
        if (!incoming.sessionHeader) {
            reply(httpAnswer(405, R"({"error":"method not allowed"})", {{"Allow", "POST, DELETE"}}));
        } else if (const auto ended = self->sessions.find(*incoming.sessionHeader); ended == self->sessions.end()) {
            reply(httpAnswer(404, R"({"error":"unknown session"})"));
        } else {
            self->endSession(ended);
            self->changed.emit();
            reply(httpAnswer(204, ""));
        }
        co_return;
    }
    auto& messages = incoming.body.messages;
    // A session begins with an "initialize" of its own, never one inside a batch.
    const bool initializes = !incoming.body.batch && messages.size() == 1 && messages[0]->method == "initialize";
    HTTPBuilder::Headers extra;
    const auto key = self->sessionFor(id, incoming, initializes, extra);
    if (!key) {
        // The session ended (or never was): the client starts a new one with "initialize".
        const auto first = !messages.empty() && messages[0] ? messages[0]->id : std::nullopt;
        // The answer carries the first message's id, or a default one when that message is invalid
        // or has no id.
        reply(httpAnswer(404, MCPResponse::error(first.value_or(MCPRequestID{}), -32001, "Session not found")));
        co_return;
    }
    const auto session = self->sessions[*key].session;
    if (auto* prompts = self->registry->promptCoordinator()) prompts->noteSessionActivity(session->id);
    // The header only fills in a missing name; a client already known by another name keeps it.
    if (session->clientId == kUnknownClient && incoming.clientHeader && !incoming.clientHeader->empty())
        session->declareClientName(*incoming.clientHeader);

    if (incoming.body.batch && messages.empty()) {
        // JSON-RPC answers an empty array with one error object, not with an array.
        reply(httpAnswer(200, MCPResponse::invalidRequest(), extra));
        co_return;
    }
    std::vector<std::string> answers;
    // Messages run one after another, each awaited before the next, so answers keep the order of
    // the batch. An invalid message gets its error in its place and the others still run.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!messages[i]) {
            answers.push_back(MCPResponse::invalidRequest());
            continue;
        }
        MCPRequest& request = *messages[i];
        if (incoming.body.batch && request.method == "initialize") {
            // Without an id it is a notification, so it is dropped with no error sent.
            if (request.id)
                answers.push_back(MCPResponse::error(*request.id, MCPErrorCode::invalidRequest,
                                                     "initialize cannot be part of a batch"));
            continue;
        }
        // The first message carries the body's parsing; the others start afresh.
        MCPTimings timings = i == 0 ? incoming.timings : MCPTimings{};
        auto answering = answerMessage(self, id, *key, std::move(request), timings);
        if (auto answered = co_await answering) answers.push_back(std::move(*answered));
    }
    self->changed.emit();
    if (answers.empty()) {
        // Only notifications: accepted, nothing to answer.
        reply(httpAnswer(202, "", extra));
    } else if (incoming.body.batch) {
        std::string body = "[";
        // Joined by hand because the answers are already encoded: `a` and `b` give `[a,b]`, and a
        // batch with a single answer still gives an array, `[a]`.
        for (std::size_t i = 0; i < answers.size(); ++i) body += (i ? "," : "") + answers[i];
        reply(httpAnswer(200, body + "]", extra));
    } else {
        reply(httpAnswer(200, answers.front(), extra));
    }
}

platform::Task<std::optional<std::string>> MCPServer::Core::answerMessage(std::shared_ptr<Core> self,
                                                                          ConnectionId id, std::string sessionKey,
                                                                          MCPRequest request, MCPTimings timings) {
    // Looked up by key for each message, since a session can end while `serve` is suspended. The
    // shared pointer taken below then keeps the session alive through the dispatch.
    const auto entry = self->sessions.find(sessionKey);
    if (entry == self->sessions.end()) {
        // The session went while an earlier message of the batch ran.
        if (!request.id) co_return std::nullopt;
        co_return MCPResponse::error(*request.id, -32001, "Session not found");
    }
    const auto session = entry->second.session;
    if (request.method == "notifications/cancelled") {
        // The client gave up on one of its requests: what it waits on ends unanswered.
        if (request.params && request.params->contains("requestId")) {
            try {
                const auto cancelled = MCPRequestID::fromJson((*request.params)["requestId"]);
                // The session is compared as well as the id, because clients choose their ids and
                // two sessions may both have a request 1. A running notification has no id and so
                // never matches.
                self->cancelRunning([&](const RunningRequest& running) {
                    return running.sessionKey == sessionKey && running.id == cancelled;
                });
            } catch (const std::invalid_argument&) {
            }
        }
        co_return std::nullopt;
    }

    // The label is only for the log line at the end, for example `tools/call name=search`.
    std::string label = request.method;
    if (request.method == "tools/call" && request.params) {
        const auto name = request.params->find("name");
        if (name != request.params->end() && name->is_string()) label += " name=" + name->get<std::string>();
    }
    // The table is keyed by a counter of its own: request ids may be absent or repeat between
    // clients.
    const auto ticket = ++self->runningCounter;
    RunningRequest& running = self->running[ticket];
    running.connection = id;
    running.sessionKey = sessionKey;
    running.id = request.id;
    // The session's timings and token are set before the dispatch, which receives a pointer to
    // these very timings. The pointer is valid only until the reset below.
    session->currentTimings = timings;
    session->currentCancellation = running.cancellation.token();
    std::optional<nlohmann::json> result;
    std::optional<std::pair<std::int64_t, std::string>> failure;
    // Failures are kept and not rethrown, so one failing message does not end the batch. A
    // dispatch error keeps its own code and other exceptions become an internal error; both still
    // travel in a normal HTTP answer.
    try {
        auto dispatching = self->registry->dispatch(request.method, request.params, session, &*session->currentTimings);
        result = co_await dispatching;
    } catch (const MCPDispatchError& error) {
        failure.emplace(static_cast<std::int64_t>(error.code), error.what());
    } catch (const std::exception& error) {
        failure.emplace(static_cast<std::int64_t>(MCPErrorCode::internalError), error.what());
    }
    // Taken off before the answer is encoded: from here a cancellation no longer finds this
    // request.
    self->running.erase(ticket);
    // Copied out before the reset, with the timings passed in as the fallback if the slot was
    // emptied during the dispatch.
    MCPTimings finished = session->currentTimings.value_or(timings);
    session->currentTimings.reset();
    session->currentCancellation.reset();
    std::optional<std::string> body;
    if (request.id) {
        const auto encodeStart = std::chrono::steady_clock::now();
        // A handler that returns nothing answers an empty object: clients read a null result as a failure.
        body = failure ? MCPResponse::error(*request.id, failure->first, failure->second)
                       : MCPResponse::result(*request.id, result.value_or(nlohmann::json::object()));
        finished.encodeMs = millisecondsSince<std::chrono::steady_clock>(encodeStart);
    } else if (failure) {
        // A notification gets no answer, so the log is the only place its failure shows.
        platform::logLine("MCP: notification dispatch failed: " + request.method + " (" + failure->second + ")");
    }
    platform::logDetailLine(finished.formatted(label, session->clientId));
    co_return body;
}

}  // namespace ombrel
