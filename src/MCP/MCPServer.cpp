/*
 * Starts, stops and inspects the server, whose connections and sessions live in a shared core.
 * Starting hands the bind to the worker and resumes afterwards, so a stop can arrive in between;
 * stopped_ and binding_ settle which of the two closes the core. The other functions read or
 * remove the core's sessions, and listeners learn of changes through its signal.
 */
#include "MCP/MCPServer.h"

#include "MCP/Server/MCPServerCore.h"
#include "Platform/Log.h"

#include <algorithm>
#include <string>
#include <utility>

namespace ombrel {

std::vector<int> MCPEndpoint::portCandidates() {
    std::vector<int> ports;
    for (int port = 45871; port <= 45880; ++port) ports.push_back(port);
    return ports;
}

// The core takes the members and not the parameters, which have been moved from by then. This
// relies on registry_ and auth_ being declared before core_.
MCPServer::MCPServer(std::shared_ptr<MCPToolRegistry> registry, std::shared_ptr<MCPAuth> auth,
                     std::vector<int> portCandidates, MCPServerOptions options)
    : registry_(std::move(registry)),
      auth_(std::move(auth)),
      portCandidates_(std::move(portCandidates)),
      core_(std::make_shared<Core>(registry_, auth_, options)) {}

MCPServer::~MCPServer() { stop(); }

namespace {

// Carries the worker's result back to the waiting coroutine: port after a successful bind, error
// after a failed one.
struct BindOutcome {
    std::optional<int> port;
    std::exception_ptr error;
};

std::string portList(const std::vector<int>& candidates) {
    std::string list = "[";
    for (std::size_t i = 0; i < candidates.size(); ++i) list += (i ? ", " : "") + std::to_string(candidates[i]);
    return list + "]";
}

}  // namespace

platform::Task<void> MCPServer::start() {
    // The awaiter is a named local: GCC 12 mishandles temporaries inside a co_await.
    auto binding = platform::awaitCallback<std::shared_ptr<BindOutcome>>(
        [this, core = core_, candidates = portCandidates_](std::function<void(std::shared_ptr<BindOutcome>)> done) {
            // The job holds its own reference to the core and a copy of the ports, so the worker
            // touches no member of the server.
            queue_.submit([core, candidates, done] {
                auto outcome = std::make_shared<BindOutcome>();
                try {
                    // The token exists before the first request can come.
                    core->auth->adoptLegacyTokenIfNeeded(MCPAuth::defaultConfigURL());
                    core->auth->ensureToken();
                    outcome->port = core->stream.bindFirstFree(candidates);
                    if (!outcome->port) {
                        if (!core->stream.lastBindError().empty())
                            platform::logLine("MCP: last bind failure: " + core->stream.lastBindError());
                        throw MCPServerError("MCPServer", 1, "No free port in " + portList(candidates));
                    }
                } catch (...) {
                    // The exception is kept for start to rethrow, because done must be called on
                    // failure too; otherwise the coroutine would never resume.
                    outcome->error = std::current_exception();
                }
                done(outcome);
            });
        });
    // While this is set, stop leaves the core alone and only marks the server as stopped; the test
    // of stopped_ after the wait then closes what was bound.
    binding_ = true;
    const auto outcome = co_await binding;
    binding_ = false;
    if (outcome->error) std::rethrow_exception(outcome->error);
    if (stopped_) {
        // Stopped while binding: a stopped server stays stopped.
        core_->stop();
        co_return;
    }
    boundPort_ = outcome->port;
    core_->start();
    listening_ = true;
}

void MCPServer::stop() {
    stopped_ = true;
    listening_ = false;
    // A bind still running on the worker is closed by the start when it ends.
    if (!binding_) core_->stop();
}

std::vector<MCPServer::ConnectedSession> MCPServer::connectedSessions() const {
    std::vector<ConnectedSession> all;
    for (const auto& [key, entry] : core_->sessions) all.push_back({entry.session->clientId, entry.session->connectedAt});
    return all;
}

std::vector<std::pair<std::string, MCPSession::AuditEntry>> MCPServer::recentAuditEntries(std::size_t limit) const {
    std::vector<std::pair<std::string, MCPSession::AuditEntry>> all;
    for (const auto& [key, entry] : core_->sessions)
        for (auto& record : entry.session->auditSnapshot()) all.emplace_back(entry.session->clientId, std::move(record));
    // A stable sort leaves records with equal timestamps in the order they were gathered.
    std::stable_sort(all.begin(), all.end(),
                     [](const auto& a, const auto& b) { return a.second.timestamp > b.second.timestamp; });
    // Cut only after sorting, so the limit counts across sessions: with 3 records in one and 4 in
    // another, a limit of 5 leaves the 5 newest of all 7.
    if (all.size() > limit) all.resize(limit);
    return all;
}

void MCPServer::disconnectClient(const std::string& clientId) {
    std::set<Core::ConnectionId> used;
    for (auto it = core_->sessions.begin(); it != core_->sessions.end();) {
        // The successor is taken first because the iterator must not be advanced once endSession
        // has removed its entry.
        const auto next = std::next(it);
        if (it->second.session->clientId == clientId) {
            // The connections are copied out before the session ends, as its entry is their only
            // source here. The set closes a connection shared by several sessions just once.
            used.insert(it->second.connections.begin(), it->second.connections.end());
            core_->endSession(it);
        }
        it = next;
    }
    for (const auto id : used) {
        core_->connectionSessions.erase(id);
        core_->stream.close(id);
    }
    core_->changed.emit();
}

sigc::signal<void()>& MCPServer::changed() { return core_->changed; }

}  // namespace ombrel
