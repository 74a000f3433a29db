/*
 * Holds the permission questions that wait for the user and resumes each asking coroutine with the
 * decision. `requestDecision` builds a prompt and suspends, `enqueue` lists it, and `resolve`
 * takes it out and calls its answer; cancellations and quiet timeouts also end in `resolve`, as a
 * denial. `pending_` and `waiting_` run in parallel: the same index means the same prompt, so both
 * must change together. No lock is taken, and a cancellation from another thread is posted to the
 * main one.
 */
#include "MCP/Permission/MCPPermissionPromptCoordinator.h"

#include "Platform/PageTitle.h"
#include "Platform/Scheduler.h"

#include <algorithm>

namespace ombrel {

// The timers' callbacks hold a bare `this`, so they must not fire once the object is gone.
MCPPermissionPromptCoordinator::~MCPPermissionPromptCoordinator() {
    for (const auto& waiting : waiting_) waiting.request.removeCallback(waiting.cancelHook);
    if (auto* scheduler = platform::Scheduler::mainIfAny())
        for (const auto& [session, timer] : quietTimers_) scheduler->cancel(timer);
}

MCPPermissionPromptCoordinator& MCPPermissionPromptCoordinator::shared() {
    static MCPPermissionPromptCoordinator coordinator;
    return coordinator;
}

// New prompts are appended, so this is the oldest one that is not the agent's. With an agent
// prompt A, then outside prompts B and C, it returns B, and C once B is resolved.
std::optional<MCPPermissionPromptCoordinator::Prompt> MCPPermissionPromptCoordinator::cardPrompt() const {
    // Told apart by how the session was opened, whatever name the client gives itself.
    for (const auto& prompt : pending_)
        if (prompt.sessionKind != MCPSessionKind::applicationAgent) return prompt;
    return std::nullopt;
}

std::vector<MCPPermissionPromptCoordinator::Prompt> MCPPermissionPromptCoordinator::chatPrompts(
    const Uuid& conversationId) const {
    std::vector<Prompt> prompts;
    // A prompt without a conversation equals no id and is left out.
    for (const auto& prompt : pending_)
        if (prompt.sessionKind == MCPSessionKind::applicationAgent && prompt.conversationId == conversationId)
            prompts.push_back(prompt);
    return prompts;
}

platform::Task<MCPPermissionDecision> MCPPermissionPromptCoordinator::requestDecision(
    std::string client, std::string tool, std::string argSummary, std::optional<std::string> humanReadableTarget,
    std::optional<Uuid> conversationId, MCPSessionKind kind, std::optional<Uuid> sessionId,
    platform::CancellationToken request) {
    Prompt prompt;
    prompt.client = std::move(client);
    prompt.toolName = std::move(tool);
    prompt.sessionKind = kind;
    prompt.argSummary = std::move(argSummary);
    prompt.humanReadableTarget = std::move(humanReadableTarget);
    prompt.conversationId = conversationId;
    prompt.sessionId = sessionId;
    // Named before it is awaited: the compiler mishandles a capturing temporary in the
    // awaited expression.
    auto answered = platform::awaitCallback<MCPPermissionDecision>(
        [this, prompt = std::move(prompt), request](std::function<void(MCPPermissionDecision)> done) mutable {
            enqueue(std::move(prompt), std::move(done), request);
        });
    co_return co_await answered;
}

void MCPPermissionPromptCoordinator::enqueue(Prompt prompt, std::function<void(MCPPermissionDecision)> answer,
                                             platform::CancellationToken request) {
    // Nobody waits for the answer any more: the user is not asked.
    if (request.isCancelled()) {
        // Answers at once; the prompt is never listed and no change is signalled.
        if (answer) answer(MCPPermissionDecision::denyOnce);
        return;
    }
    // A page's title may reach the target, and a client writes the arguments: each is
    // shown as one line of bounded length.
    if (prompt.humanReadableTarget) prompt.humanReadableTarget = platform::PageTitle::bounded(*prompt.humanReadableTarget);
    prompt.argSummary = platform::PageTitle::bounded(prompt.argSummary);
    // One timer serves the whole session: a second prompt neither adds one nor extends the running
    // one.
    if (prompt.sessionKind == MCPSessionKind::external && prompt.sessionId && !quietTimers_.count(*prompt.sessionId))
        startQuietTimer(*prompt.sessionId);
    // Copied now because the next line moves the prompt away.
    const Uuid id = prompt.id;
    pending_.push_back(std::move(prompt));
    waiting_.push_back({std::move(answer), request, 0});
    changed_.emit();
    // Registered last: a request cancelled meanwhile ends the prompt at once.
    auto end = alive_.guard([this, id] { resolve(id, MCPPermissionDecision::denyOnce); });
    const std::size_t hook = request.onCancel([end]() mutable {
        auto* scheduler = platform::Scheduler::mainIfAny();
        if (!scheduler || scheduler->isMainThread()) end();
        else scheduler->post(end);
    });
    // Looked up afresh, since a listener or the cancellation may have resolved prompts meanwhile.
    // If one before it went, index 2 has become 1; if this one went, there is no entry left for
    // the hook.
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Prompt& p) { return p.id == id; });
    if (it != pending_.end()) waiting_[static_cast<std::size_t>(it - pending_.begin())].cancelHook = hook;
}

// An unknown id is ignored, so of two answers to one prompt only the first counts.
void MCPPermissionPromptCoordinator::resolve(const Uuid& promptId, MCPPermissionDecision decision) {
    const auto it = std::find_if(pending_.begin(), pending_.end(), [&](const Prompt& p) { return p.id == promptId; });
    if (it == pending_.end()) return;
    const auto index = static_cast<std::size_t>(it - pending_.begin());
    Waiting waiting = std::move(waiting_[index]);
    // Copied before the erase makes `it` invalid.
    const auto sessionId = it->sessionId;
    pending_.erase(it);
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(index));
    waiting.request.removeCallback(waiting.cancelHook);
    auto answer = std::move(waiting.answer);
    // Must follow the erase: the check scans `pending_` and would still count this prompt as
    // waiting.
    if (sessionId) stopQuietTimerIfIdle(*sessionId);
    changed_.emit();
    // Comes last because the resumed caller may ask again at once, and by now both lists agree.
    if (answer) answer(decision);
}

void MCPPermissionPromptCoordinator::cancelWhere(const std::function<bool(const Prompt&)>& matches) {
    // Each ended prompt leaves the list before its caller resumes, so an answer that
    // comes after finds nothing to answer.
    std::vector<Uuid> ended;
    for (const auto& prompt : pending_)
        if (matches(prompt)) ended.push_back(prompt.id);
    // Ids are gathered first because `resolve` erases from `pending_`, which would upset a loop
    // over it. Prompts added while these end are not touched.
    for (const auto& id : ended) resolve(id, MCPPermissionDecision::denyOnce);
}

void MCPPermissionPromptCoordinator::cancelPrompts(const Uuid& conversationId) {
    cancelWhere([&](const Prompt& prompt) { return prompt.conversationId == conversationId; });
}

void MCPPermissionPromptCoordinator::cancelPromptsForClient(const std::string& clientId) {
    // Only outside sessions: an outside client that takes the in-app agent's name does
    // not end the agent's prompts by leaving.
    cancelWhere([&](const Prompt& prompt) {
        return prompt.sessionKind == MCPSessionKind::external && prompt.client == clientId;
    });
}

void MCPPermissionPromptCoordinator::cancelPromptsForSession(const Uuid& sessionId) {
    cancelWhere([&](const Prompt& prompt) { return prompt.sessionId == sessionId; });
}

void MCPPermissionPromptCoordinator::cancelAll() {
    cancelWhere([](const Prompt&) { return true; });
}

// Starts the full wait again, but only where a timer is running; a session without one gets none.
void MCPPermissionPromptCoordinator::noteSessionActivity(const Uuid& sessionId) {
    const auto timer = quietTimers_.find(sessionId);
    if (timer == quietTimers_.end()) return;
    if (auto* scheduler = platform::Scheduler::mainIfAny()) scheduler->cancel(timer->second);
    quietTimers_.erase(timer);
    startQuietTimer(sessionId);
}

void MCPPermissionPromptCoordinator::startQuietTimer(const Uuid& sessionId) {
    auto* scheduler = platform::Scheduler::mainIfAny();
    // Without a main scheduler there is no timeout, and the prompt waits for an answer or a
    // cancellation.
    if (!scheduler) return;
    quietTimers_[sessionId] = scheduler->postDelayed(kQuietTimeoutSeconds, [this, sessionId] {
        // Erased before the prompts end, so `stopQuietTimerIfIdle` finds no entry and does not
        // cancel the timer that is just running.
        quietTimers_.erase(sessionId);
        cancelPromptsForSession(sessionId);
    });
}

// With two prompts of one session, answering the first leaves the timer running; answering the
// second stops it.
void MCPPermissionPromptCoordinator::stopQuietTimerIfIdle(const Uuid& sessionId) {
    const bool waiting =
        std::any_of(pending_.begin(), pending_.end(), [&](const Prompt& p) { return p.sessionId == sessionId; });
    if (waiting) return;
    const auto timer = quietTimers_.find(sessionId);
    if (timer == quietTimers_.end()) return;
    if (auto* scheduler = platform::Scheduler::mainIfAny()) scheduler->cancel(timer->second);
    quietTimers_.erase(timer);
}

}  // namespace ombrel
