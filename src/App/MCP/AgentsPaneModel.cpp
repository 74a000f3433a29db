/*
 * Feeds a settings view of the local MCP server from two kinds of reads. refresh() copies the
 * port, token and store failure into fields, and statusText(), endpoint(), connectClient() and
 * snippet() work from those copies; agents(), recentCalls() and disconnect() ask the environment
 * for the server on every call. So refresh() has to run before the first group has anything to
 * show, and again once the server changes: the changed signal is only passed on and does not
 * refresh the copies. Callbacks given to the hook-up go through whileAlive(), which ties them to
 * the life of this model.
 */
#include "App/MCP/AgentsPaneModel.h"

#include "App/AppDelegate.h"
#include "App/Search/MindmapSearchState.h"
#include "MCP/Auth/MCPAuth.h"
#include "MCP/Hookup/DesktopClientConfig.h"
#include "MCP/Hookup/DesktopClientHookup.h"
#include "MCP/MCPServer.h"
#include "MCP/Permission/MCPPermissionStore.h"

#include <algorithm>
#include <tuple>
#include <variant>

namespace ombrel::app {

namespace {

// The two empty braces give outcome its zero value, which is `allowed` as the first enumerator,
// and an empty detail. An entry that is neither Denied nor Error therefore reads as a call that
// went through; reordering CallOutcome would change that.
AgentsPaneModel::Call callOf(const std::string& client, const MCPSession::AuditEntry& entry) {
    using Entry = MCPSession::AuditEntry;
    AgentsPaneModel::Call call{client, entry.timestamp, entry.tool, entry.argSummary, {}, {}};
    if (const auto* denied = std::get_if<Entry::Denied>(&entry.outcome)) {
        call.outcome = AgentsPaneModel::CallOutcome::denied;
        call.detail = denied->reason;
    } else if (const auto* error = std::get_if<Entry::Error>(&entry.outcome)) {
        call.outcome = AgentsPaneModel::CallOutcome::failed;
        call.detail = error->message;
    }
    return call;
}

// The switch names each value and has no default, so a compiler can warn when an enumerator is
// added. The return after it is reached only by a value outside the listed ones.
AgentsPaneModel::ClientStart clientStartOf(DesktopClientHookup::EntryStart start) {
    switch (start) {
        case DesktopClientHookup::EntryStart::ready: return AgentsPaneModel::ClientStart::ready;
        case DesktopClientHookup::EntryStart::needsNetwork: return AgentsPaneModel::ClientStart::needsNetwork;
        case DesktopClientHookup::EntryStart::noRuntime: return AgentsPaneModel::ClientStart::noRuntime;
    }
    return AgentsPaneModel::ClientStart::ready;
}

}  // namespace

AgentsPaneModel::Environment AgentsPaneModel::programEnvironment() {
    Environment environment;
    // The delegate is looked up on each call instead of being captured, so a server started or
    // stopped later is noticed. No delegate reads as no server.
    environment.server = []() -> std::shared_ptr<MCPServer> {
        auto* delegate = AppDelegate::shared();
        return delegate ? delegate->mcpServer : nullptr;
    };
    environment.starting = [] {
        auto* delegate = AppDelegate::shared();
        return delegate && delegate->isMCPServerStarting();
    };
    environment.run = [](bool on) {
        auto* delegate = AppDelegate::shared();
        if (!delegate) return;
        if (on) delegate->startMCPServerIfEnabled();
        else delegate->stopMCPServer();
    };
    // `copy` and `grants` stay unset here: copy() then returns false, and grantStore() falls back
    // to the shared store.
    environment.hookup = &DesktopClientHookup::shared();
    return environment;
}

AgentsPaneModel::AgentsPaneModel(Environment environment) : environment_(std::move(environment)) {}

// The guard goes first, so a hook-up answer still under way can no longer reach this model. The
// server is shared and may live on, and its signal would otherwise call a lambda holding a dead
// `this`.
AgentsPaneModel::~AgentsPaneModel() {
    alive_.reset();
    serverChanged_.disconnect();
}

// An empty `done` becomes a function that does nothing, so the hook-up always receives something
// it can call. Arguments cannot be deduced from a bare lambda, which is why callers with a lambda
// wrap it in a std::function first.
template <typename... Arguments>
std::function<void(Arguments...)> AgentsPaneModel::whileAlive(std::function<void(Arguments...)> done) const {
    if (!done) return [](Arguments...) {};
    return alive_.guard(std::move(done));
}

std::shared_ptr<MCPServer> AgentsPaneModel::server() const {
    return environment_.server ? environment_.server() : nullptr;
}

std::shared_ptr<MCPPermissionStore> AgentsPaneModel::grantStore() const {
    return environment_.grants ? environment_.grants : MCPPermissionStore::shared();
}

void AgentsPaneModel::refresh() {
    auto running = server();
    // Connects again only for another server or a lost connection, so repeated refreshes of one
    // server leave a single connection and each change is emitted once. observed_ is weak and does
    // not keep a stopped server alive; once that server is gone it locks to null, which equals "no
    // server" and needs no work.
    if (running != observed_.lock() || (running && !serverChanged_.connected())) {
        serverChanged_.disconnect();
        observed_ = running;
        if (running) serverChanged_ = running->changed().connect([this] { changed_.emit(); });
    }
    // With no server all three go back to none, which makes running() false and has
    // canConnectClient() refuse.
    port_ = running ? running->boundPort() : std::nullopt;
    token_ = running ? running->auth()->currentToken() : std::nullopt;
    storeFailure_ = running ? running->auth()->storeFailure() : std::nullopt;
}

std::string AgentsPaneModel::statusText(bool enabled) const {
    if (running(enabled)) {
        std::string text = "Listening on 127.0.0.1:" + std::to_string(*port_) + ".";
        if (storeFailure_)
            text += " The access token could not be saved in the secret store (" + *storeFailure_ +
                    "): it changes when Ombrel restarts.";
        return text;
    }
    // A start under way is reported before the setting is looked at, so it shows even while
    // `enabled` is false.
    if (environment_.starting && environment_.starting()) return "Starting…";
    return enabled ? "Not running." : "Off.";
}

std::string AgentsPaneModel::endpoint() const { return port_ ? DesktopClientConfig::endpointURL(*port_) : ""; }

void AgentsPaneModel::run(bool on) {
    if (environment_.run) environment_.run(on);
}

// Turns the clock's time into seconds since the Unix epoch, fractions included, as Date is built
// from those. The caller passes `now`, so all rows of one drawing can be measured against the same
// moment.
std::string AgentsPaneModel::connectedText(std::chrono::system_clock::time_point connectedAt, const Date& now) {
    const double since = std::chrono::duration<double>(connectedAt.time_since_epoch()).count();
    return "connected " + search::mindmap_search::relativeTimeText(Date::fromUnixSeconds(since), now);
}

// An empty list means that a server runs with nobody connected; none means that no server runs.
// Sessions with equal times keep the order the server gave them.
std::optional<std::vector<AgentsPaneModel::Agent>> AgentsPaneModel::agents() const {
    auto running = server();
    if (!running) return std::nullopt;
    std::vector<Agent> agents;
    for (const auto& session : running->connectedSessions()) agents.push_back({session.clientId, session.connectedAt});
    // Oldest first: a row stays where it is while others come and go.
    std::stable_sort(agents.begin(), agents.end(), [](const auto& a, const auto& b) { return a.connectedAt < b.connectedAt; });
    return agents;
}

// Both the limit and the order come from recentAuditEntries(); the entries are converted one by
// one and not sorted again.
std::optional<std::vector<AgentsPaneModel::Call>> AgentsPaneModel::recentCalls(std::size_t limit) const {
    auto running = server();
    if (!running) return std::nullopt;
    std::vector<Call> calls;
    for (const auto& [client, entry] : running->recentAuditEntries(limit)) calls.push_back(callOf(client, entry));
    return calls;
}

void AgentsPaneModel::disconnect(const std::string& client) {
    if (auto running = server()) running->disconnectClient(client);
}

// The grants go first, so a client that connects again right after being dropped finds no old
// answers. They are forgotten even when no server runs, in which case disconnect() does nothing.
void AgentsPaneModel::revokeAll(const std::string& client) {
    grantStore()->revokeAll(client);
    disconnect(client);
}

// Any decision other than alwaysDeny is shown as alwaysAllow, so this relies on the store
// returning no one-time decisions.
std::vector<AgentsPaneModel::Grant> AgentsPaneModel::grants() const {
    std::vector<Grant> grants;
    // The store keeps only the two answers given for good.
    for (const auto& row : grantStore()->allGrants())
        grants.push_back({row.client, row.tool,
                          row.decision == MCPPermissionDecision::alwaysDeny ? GrantAnswer::alwaysDeny
                                                                            : GrantAnswer::alwaysAllow});
    // std::tie compares the client first and the tool only on a tie: "cursor" with "web_fetch"
    // comes before "zed" with "create_topic".
    std::sort(grants.begin(), grants.end(),
              [](const auto& a, const auto& b) { return std::tie(a.client, a.tool) < std::tie(b.client, b.tool); });
    return grants;
}

// Writes to the store directly, so an answer can be edited while no server runs.
void AgentsPaneModel::setGrant(const std::string& client, const std::string& tool, GrantAnswer answer) {
    grantStore()->record(client, tool,
                         answer == GrantAnswer::alwaysAllow ? MCPPermissionDecision::alwaysAllow
                                                            : MCPPermissionDecision::alwaysDeny);
}

void AgentsPaneModel::forgetGrant(const std::string& client, const std::string& tool) {
    grantStore()->clear(client, tool);
}

bool AgentsPaneModel::canRegenerateToken() const { return environment_.hookup && server(); }

// Tests the same two conditions as canRegenerateToken(), but keeps the server it found for the
// call below. The port is read from that server and not from port_, which may be out of date.
bool AgentsPaneModel::regenerateToken(std::function<void()> done) {
    auto running = server();
    if (!running || !environment_.hookup) return false;
    // The server is asked for again inside the callback, because it may have stopped or been
    // replaced by the time the hook-up answers. The string passed to the callback is ignored; the
    // new token is read through refresh().
    environment_.hookup->regenerateToken(
        running->auth(), running->boundPort(),
        whileAlive(std::function<void(std::string)>([this, done = std::move(done)](std::string) {
            // The agents that connected with the old token are let go.
            if (auto now = server())
                for (const auto& session : now->connectedSessions()) now->disconnectClient(session.clientId);
            // Has to come before `done`, so that a caller reading token() there gets the new one.
            refresh();
            if (done) done();
        })));
    return true;
}

// canConnectClient() must hold before port_ and token_ are dereferenced. The entry is written with
// the values of the last refresh(), so that call must have followed the latest change of the
// server.
bool AgentsPaneModel::connectClient(std::function<void(std::optional<std::string>)> done) {
    if (!environment_.hookup || !canConnectClient()) return false;
    environment_.hookup->connect(*port_, *token_, whileAlive(std::move(done)));
    return true;
}

// Without a hook-up `done` is dropped and not called; the same holds for detectClient(),
// checkClientStarts() and snippet(). A caller must not wait for it in that case.
void AgentsPaneModel::disconnectClient(std::function<void()> done) {
    if (environment_.hookup) environment_.hookup->disconnect(whileAlive(std::move(done)));
}

void AgentsPaneModel::detectClient(std::function<void(bool)> done) {
    if (environment_.hookup) environment_.hookup->detect(whileAlive(std::move(done)));
}

// Translates the hook-up's own enum before `done` sees it, so users of this model need not know
// that type.
void AgentsPaneModel::checkClientStarts(std::function<void(ClientStart)> done) {
    if (!environment_.hookup) return;
    environment_.hookup->checkEntryStarts(
        whileAlive(std::function<void(DesktopClientHookup::EntryStart)>(
            [done = std::move(done)](DesktopClientHookup::EntryStart start) {
                if (done) done(clientStartOf(start));
            })));
}

// Nothing tells the caller that the request was skipped, so canConnectClient() is worth asking
// first when an answer is expected.
void AgentsPaneModel::snippet(std::function<void(std::string)> done) {
    if (!environment_.hookup || !canConnectClient()) return;
    environment_.hookup->snippet(*port_, *token_, whileAlive(std::move(done)));
}

// False means the text went nowhere and the caller has to copy it by itself.
bool AgentsPaneModel::copy(const std::string& text) const {
    if (!environment_.copy) return false;
    environment_.copy(text);
    return true;
}

}  // namespace ombrel::app
