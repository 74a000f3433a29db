/*
 * Looks up and runs the server's methods and tools, decides whether a tool may run and audits the
 * outcome. A protocol method goes from dispatch straight to run; a tool goes through dispatchTool,
 * which checks its permission bucket and may ask the user before it reaches run. As "tools/call"
 * is itself a method, such a call passes through run twice, and the outer pass leaves timing and
 * auditing to the inner one. Whatever a handler throws leaves run as an MCPDispatchError.
 */
#include "MCP/MCPToolRegistry.h"

#include "MCP/Permission/MCPPermissionPromptCoordinator.h"
#include "MCP/Permission/MCPPermissionStore.h"
#include "Platform/UnicodeText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>

namespace ombrel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kSummaryValueCharacters = 50;
constexpr const char* kDeniedByUser = "user override / prompt deny";
constexpr const char* kRequestEnded = "the request ended before the user answered";

std::int64_t millisecondsSince(Clock::time_point start) { return mcpWholeMilliseconds(Clock::now() - start); }

// The phase is a pointer to a member, so one function fills any of the fields. Null timings mean
// that the call is not timed.
void setPhase(MCPTimings* timings, std::optional<std::int64_t> MCPTimings::*phase, Clock::time_point start) {
    if (timings) timings->*phase = millisecondsSince(start);
}

// Compares the whole key in lower case, so "Token" and "API_KEY" both match.
bool isSecretKey(const std::string& key) {
    static const std::array<std::string, 5> secrets{"password", "secret", "token", "apikey", "api_key"};
    const std::string lower = unicode::lowercased(key);
    return std::find(secrets.begin(), secrets.end(), lower) != secrets.end();
}

/// A value as plain text: strings without quotes, null as "<null>", arrays and
/// objects in compact JSON.
std::string plainText(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "<null>";
    // The replace handler substitutes bytes that are not UTF-8 instead of throwing, so writing an
    // audit summary does not fail on the text a client sent.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

/// One line of at most 50 characters, "…" marking a cut.
std::string summaryValue(const nlohmann::json& value) {
    std::string text = plainText(value);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::string head = unicode::boundedPrefix(text, kSummaryValueCharacters, text.size());
    // Comparing byte sizes is enough to tell that something was cut off. The mark is added after
    // the limit was applied.
    if (head.size() < text.size()) head += "\u2026";
    return head;
}

}  // namespace

MCPToolRegistry::MCPToolRegistry(std::shared_ptr<MCPPermissionStore> permissionStore,
                                 MCPPermissionPromptCoordinator* promptCoordinator,
                                 std::function<MCPPromptThreshold()> promptThreshold, NameResolver nameResolver)
    : permissionStore_(std::move(permissionStore)),
      promptCoordinator_(promptCoordinator),
      promptThreshold_(std::move(promptThreshold)),
      nameResolver_(std::move(nameResolver)) {}

// Registering a name again replaces both its handler and its definition.
void MCPToolRegistry::registerTool(MCPToolDefinition definition, Handler handler) {
    // Copied because the definition is moved into the map below, while its name is still needed as
    // the key.
    const std::string name = definition.name;
    tools_[name] = std::move(handler);
    definitions_[name] = std::move(definition);
}

// Methods are kept apart from the tools and get no definition, so they do not show up in the tool
// list.
void MCPToolRegistry::registerMethod(const std::string& name, Handler handler) { methods_[name] = std::move(handler); }

std::vector<MCPToolDefinition> MCPToolRegistry::userFacingToolDefinitions() const {
    std::vector<MCPToolDefinition> all;
    all.reserve(definitions_.size());
    for (const auto& [name, definition] : definitions_) all.push_back(definition);  // the map keeps name order
    return all;
}

std::vector<nlohmann::json> MCPToolRegistry::allToolDefinitions() const {
    std::vector<nlohmann::json> all;
    for (const auto& definition : userFacingToolDefinitions()) all.push_back(definition.toJson());
    return all;
}

// The pointer refers to the registry's own entry, so registering the name again changes what it
// shows. Null means that the name has no definition, which a method's name may still pass as
// callable.
const MCPToolDefinition* MCPToolRegistry::definition(const std::string& name) const {
    const auto it = definitions_.find(name);
    return it == definitions_.end() ? nullptr : &it->second;
}

platform::Task<std::optional<nlohmann::json>> MCPToolRegistry::dispatch(std::string method,
                                                                        std::optional<nlohmann::json> params,
                                                                        std::shared_ptr<MCPSession> session,
                                                                        MCPTimings* timings) {
    const auto it = methods_.find(method);
    if (it == methods_.end()) {
        // Audited here because run, which writes the entry for known methods, is not reached.
        session->record(method, summarize(params), MCPSession::AuditEntry::Error{"method_not_found"});
        throw MCPDispatchError(MCPErrorCode::methodNotFound, "Unknown method: " + method);
    }
    auto running = run(std::move(method), it->second, std::move(params), std::move(session), timings);
    co_return co_await running;
}

// The handler is a copy held for the whole call. A lambda that is a coroutine reads its captures
// from its closure object, which must live until the coroutine ends, and the entry in the map may
// be replaced while the call waits.
platform::Task<std::optional<nlohmann::json>> MCPToolRegistry::run(std::string method, Handler handler,
                                                                   std::optional<nlohmann::json> params,
                                                                   std::shared_ptr<MCPSession> session,
                                                                   MCPTimings* timings) {
    // Taken now because the params are moved into the handler below.
    const std::string summary = summarize(params);
    // A "tools/call" is timed by the tool's own dispatch inside it.
    const bool timesItself = method == "tools/call";
    const auto addHandlerTime = [&](Clock::time_point start) {
        // Adds to an earlier value instead of overwriting it: 5 ms already noted and 3 ms more
        // give 8.
        if (timings && !timesItself) timings->handlerMs = timings->handlerMs.value_or(0) + millisecondsSince(start);
    };
    const auto start = Clock::now();
    std::optional<nlohmann::json> result;
    // The failure is kept and thrown after the try, so that success and failure share the same
    // timing and audit steps. The handler's own MCPDispatchError keeps its code; anything else
    // becomes an internal error.
    std::optional<MCPDispatchError> failure;
    try {
        auto running = handler(std::move(params), session);
        result = co_await running;
    } catch (const MCPDispatchError& error) {
        failure.emplace(error.code, error.message());
    } catch (const std::exception& error) {
        failure.emplace(MCPErrorCode::internalError, error.what());
    } catch (...) {
        failure.emplace(MCPErrorCode::internalError, "unknown error");
    }
    addHandlerTime(start);
    // A tool call is audited once, by the tool's own entry.
    const bool audited = !timesItself;
    if (failure) {
        if (audited) session->record(method, summary, MCPSession::AuditEntry::Error{failure->message()});
        throw *failure;
    }
    if (audited) session->record(method, summary, MCPSession::AuditEntry::Allowed{});
    co_return result;
}

platform::Task<std::optional<nlohmann::json>> MCPToolRegistry::dispatchTool(std::string name,
                                                                            std::optional<nlohmann::json> params,
                                                                            std::shared_ptr<MCPSession> session,
                                                                            MCPTimings* timings,
                                                                            platform::CancellationToken request) {
    if (!hasHandler(name)) {
        session->record(name, summarize(params), MCPSession::AuditEntry::Error{"method_not_found"});
        throw MCPDispatchError(MCPErrorCode::methodNotFound, "Unknown tool: " + name);
    }
    // A method's name runs as a silent tool.
    const auto* found = definition(name);
    const auto bucket = found ? found->bucket : MCPPermissionBucket::silent;
    const auto sensitivity = found ? found->sensitivity : MCPToolSensitivity::standard;
    const auto gateStart = Clock::now();
    // Writes the audit entry and builds the error, but leaves the throw to the caller. It refers
    // to name, params and session, so it must not be used once they are moved into run at the end.
    const auto refuse = [&](const std::string& reason, const std::string& message) {
        session->record(name, summarize(params), MCPSession::AuditEntry::Denied{reason});
        return MCPDispatchError(MCPErrorCode::permissionDenied, message);
    };

    if (bucket == MCPPermissionBucket::perDomain) {
        setPhase(timings, &MCPTimings::gateMs, gateStart);
        throw refuse("perDomain not yet implemented", "Per-domain permission (Phase 3) is not yet implemented");
    }
    if (bucket == MCPPermissionBucket::perTool) {
        // The setting and the prompts belong to the main thread.
        co_await platform::ResumeOnMain{};
        // Read once, before any wait: the client's name can change while a prompt is open, and the
        // answer must be stored under the same name the lookup used.
        const std::string grantClient = MCPPermissionStore::grantClient(*session);
        std::optional<MCPPermissionDecision> stored;
        if (permissionStore_) stored = permissionStore_->storedDecision(grantClient, name);
        const MCPPromptThreshold threshold = promptThreshold();
        // Any stored decision, allowing or denying, makes a prompt needless. Without one, a
        // threshold of destructive lets a standard tool run unasked and prompts for a destructive
        // one.
        const bool asks = !stored && (threshold == MCPPromptThreshold::all ||
                                      (threshold == MCPPromptThreshold::destructive &&
                                       sensitivity == MCPToolSensitivity::destructive));
        setPhase(timings, &MCPTimings::gateMs, gateStart);
        // An empty optional equals no decision, so a call without a stored one passes this test.
        if (stored == MCPPermissionDecision::alwaysDeny)
            throw refuse(kDeniedByUser, "Permission denied for " + name);
        if (asks) {
            // Without a coordinator, a call that has to ask is refused, while calls that need no
            // prompt still go through.
            if (!promptCoordinator_)
                throw refuse("prompt coordinator unavailable", "Permission framework not available");
            const auto resolveStart = Clock::now();
            std::optional<std::string> target;
            if (nameResolver_) {
                auto resolving = nameResolver_(name, params);
                target = co_await resolving;
            }
            setPhase(timings, &MCPTimings::resolveMs, resolveStart);
            const auto promptStart = Clock::now();
            // Returns to the main thread for the prompt, whatever thread the resolver's wait ended
            // on.
            co_await platform::ResumeOnMain{};
            auto asking = promptCoordinator_->requestDecision(session->clientId, name, summarize(params),
                                                              std::move(target), session->conversationId,
                                                              session->kind, session->id, request);
            const MCPPermissionDecision answer = co_await asking;
            // Noted before the answer is judged, so a refused call shows its waiting time too.
            setPhase(timings, &MCPTimings::promptMs, promptStart);
            // Nobody waits for the call any more: it runs nothing, and nothing is remembered.
            if (request.isCancelled()) throw refuse(kRequestEnded, "Permission denied for " + name);
            // The store gets the answer before it is acted on, so it learns of refusals as well as
            // permissions.
            if (permissionStore_) permissionStore_->record(grantClient, name, answer);
            if (answer == MCPPermissionDecision::alwaysDeny || answer == MCPPermissionDecision::denyOnce)
                throw refuse(kDeniedByUser, "Permission denied for " + name);
        }
    } else {
        setPhase(timings, &MCPTimings::gateMs, gateStart);
    }
    // Looked up only after the waits above, so a tool registered anew in the meantime runs with
    // its current handler. A tool wins over a method of the same name. This must come before the
    // call to run, which takes the name away.
    const auto tool = tools_.find(name);
    Handler handler = tool != tools_.end() ? tool->second : methods_.at(name);
    auto running = run(std::move(name), handler, std::move(params), std::move(session), timings);
    co_return co_await running;
}

std::string MCPToolRegistry::summarize(const std::optional<nlohmann::json>& params) {
    // Null, {} and [] all count as empty here. A bare number does not: 5 is summarized as {5}.
    if (!params || params->empty()) return "{}";
    if (!params->is_object()) return "{" + summaryValue(*params) + "}";
    // Builds one "key=value" part for each member, with the value of a secret key masked: {"path":
    // "a.txt", "token": "x"} becomes {path=a.txt, token=***}.
    std::string summary = "{";
    bool first = true;
    for (const auto& [key, value] : params->items()) {  // an object's keys come in ascending order
        if (!first) summary += ", ";
        first = false;
        summary += key;
        summary += isSecretKey(key) ? "=***" : "=" + summaryValue(value);
    }
    return summary + "}";
}

}  // namespace ombrel
