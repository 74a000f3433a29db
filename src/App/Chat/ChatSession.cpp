/*
 * Carries one conversation from a sent message to the end of its run and on to the next. A message
 * that finds no run starts one; a message sent during a run is queued and cancels that run.
 * startRun sets the running state and spawns runTask, which awaits the environment's run, passes
 * its events to handle, settles a failure or a stop and calls finishRun, which starts a run from
 * whatever is queued. isRunning_ and runCancel_ are set together in startRun and dropped together
 * in finishRun, so at most one run is live.
 */
#include "App/Chat/ChatSession.h"

#include "App/Chat/ChatSessionEnvironment.h"
#include "App/Chat/ChatTranscriptRows.h"
#include "Platform/Log.h"
#include "Platform/UnicodeText.h"
#include "Services/Agent/AgentFailureText.h"
#include "Services/Organise/OrganiseApprovalCoordinator.h"

namespace ombrel::chat {

namespace {

std::string trimmed(const std::string& text) { return unicode::trimWhitespaceAndNewlines(text); }

}  // namespace

ChatSession::ChatSession(Uuid conversationId, Environment environment, Owner* owner)
    : conversationId_(conversationId), env_(std::make_unique<Environment>(std::move(environment))), owner_(owner) {}

ChatSession::~ChatSession() {
    // The slot captures a bare this, and a sigc::connection does not disconnect itself when
    // destroyed, so the coordinator would otherwise call into a dead session.
    organiseHandoff_.disconnect();
    if (runCancel_) runCancel_->cancel();
    if (auto* scheduler = platform::Scheduler::mainIfAny()) {
        if (revealTimer_) scheduler->cancel(*revealTimer_);
        if (quietTimer_) scheduler->cancel(*quietTimer_);
    }
}

std::string ChatSession::messageWithContext(const std::string& contextLine, const std::string& typed) {
    // With the context "no context" and the typed text "hi" this gives "[Current context: no
    // context]", a blank line, then "hi".
    return kContextOpening + contextLine + "]\n\n" + typed;
}

// Meant to be called once: rows already on show are appended without being matched against the
// stored ones, so a second call would show the conversation twice.
void ChatSession::loadFromStore() {
    if (!env_->loadTranscript) return;
    platform::spawn([weak = weak_from_this(), loading = env_->loadTranscript, id = conversationId_]() -> platform::Task<void> {
        auto reading = loading(id);
        AgentTranscript transcript = co_await reading;
        auto self = weak.lock();
        if (!self) co_return;
        // A message sent before the transcript came in keeps its rows after the stored ones.
        auto rebuilt = rows::fromTranscript(transcript);
        rebuilt.insert(rebuilt.end(), self->rows_.begin(), self->rows_.end());
        self->rows_ = std::move(rebuilt);
        self->notify();
    });
}

void ChatSession::send(const std::string& text) {
    auto message = trimmed(text);
    if (message.empty()) return;
    if (isRunning_) {
        // Every message sent while the run winds down is kept, in order.
        pendingSteers_.push_back(std::move(message));
        clearOrganiseProgress();
        if (env_->organise) env_->organise->cancelPending(conversationId_);
        // This only asks the run to end. isRunning_ stays true until runTask gets past its await,
        // and finishRun then sends the queue.
        if (runCancel_) runCancel_->cancel();
        return;
    }
    startRun({std::move(message)});
}

// Emptying the queue keeps finishRun from starting another run. A message sent after this, while
// the run still winds down, is queued as usual and runs next.
void ChatSession::stop() {
    if (isRunning_) stopRequested_ = true;
    pendingSteers_.clear();
    clearOrganiseProgress();
    if (env_->organise) env_->organise->cancelPending(conversationId_);
    if (runCancel_) runCancel_->cancel();
}

void ChatSession::retry() {
    if (isRunning_ || rows_.empty()) return;
    auto* error = std::get_if<ErrorRow>(&rows_.back().payload);
    if (!error || !error->retryText) return;
    auto request = *error->retryText;
    send(request);
}

// Call it after send: startRun sets isRunning_ before it returns, and with no run under way this
// does nothing.
void ChatSession::armOrganiseFlow() {
    if (!isRunning_) return;
    organiseDraftBuffer_.clear();
    organiseProgress_ = OrganiseRunProgress{};
    organiseHandoff_.disconnect();
    if (env_->organise) {
        organiseHandoff_ = env_->organise->changed().connect([this] {
            const auto& pending = env_->organise->pending();
            if (pending && pending->conversationId == conversationId_) clearOrganiseProgress();
        });
    }
    notify();
}

void ChatSession::setNeedsAttention(bool needs) {
    if (needsAttention_ == needs) return;
    needsAttention_ = needs;
    notify();
}

void ChatSession::clearUnread() {
    if (unreadCount_ == 0) return;
    unreadCount_ = 0;
    notify();
}

void ChatSession::startRun(std::vector<std::string> texts) {
    auto backend = env_->makeBackend ? env_->makeBackend() : nullptr;
    if (!backend || !env_->run) {
        appendRow(ErrorRow{rows::kNoBackendMessage});
        notify();
        return;
    }
    std::string typed;
    // Queued messages become one request but keep a bubble each: "b" and "c" are sent as "b", a
    // blank line, "c", and add two user rows.
    for (auto& text : texts) {
        if (!typed.empty()) typed += "\n\n";
        typed += text;
        // The bubble shows what the user asked; the model gets page text fenced.
        appendRow(UserRow{rows::shownText(text)});
    }
    // Only the latest failure offers its request again.
    for (auto& row : rows_) {
        auto* error = std::get_if<ErrorRow>(&row.payload);
        if (!error || !error->retryText) continue;
        error->retryText.reset();
        ++row.version;
    }
    const std::string context = env_->contextLine ? env_->contextLine() : std::string("no context");
    // Kept without the context line because retry passes it through send, which puts a fresh one
    // in front.
    runRequest_ = typed;
    stopRequested_ = false;
    providerWait_.reset();
    isRunning_ = true;
    isAwaitingModel_ = true;
    runCancel_.emplace();
    notify();
    platform::spawn(runTask(weak_from_this(), std::move(backend), messageWithContext(context, typed)));
}

// The coroutine's implicit this may dangle after the await, so members are reached only through
// self before it and session after it.
platform::Task<void> ChatSession::runTask(std::weak_ptr<ChatSession> weak, std::shared_ptr<AgentBackend> backend,
                                          std::string message) {
    auto self = weak.lock();
    if (!self) co_return;
    auto token = self->runCancel_->token();
    auto onEvent = [weak](const AgentLoop::Event& event) {
        if (auto session = weak.lock()) session->handle(RunEvent{event});
    };
    auto running = self->env_->run(std::move(backend), self->conversationId_, std::move(message), std::move(onEvent),
                                  token);
    // The run holds no strong reference while it waits: a session let go drops the rest.
    self.reset();
    std::exception_ptr failure;
    try {
        co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    auto session = weak.lock();
    if (!session) co_return;
    // A deleted conversation gets no further items, so a run that ends late does not write into
    // it.
    const auto keep = [&](AgentTranscriptItem item) {
        if (session->env_->keep && !session->isDeleted_) session->env_->keep(session->conversationId_, std::move(item));
    };
    session->providerWait_.reset();
    if (failure) {
        // The words name the failure only: what the provider said may quote pages, so its
        // text stays out of the log.
        const auto words = agent_failure_text::of(failure);
        platform::logLine("💬 Chat run failed");
        // The order matters: text still waiting to be revealed joins its row before that row is
        // closed, and the error row goes in last because retry looks only at the last row.
        session->flushDelta();
        session->finalizeStreamingRow();
        session->removeDanglingDraftEntries();
        session->appendRow(ErrorRow{words, session->runRequest_});
        keep(AgentRunNotice{AgentRunNotice::Kind::failed, words});
        session->noteAssistantOutput();
        // Progress present while messages wait was armed after they were queued, so it belongs to
        // the next run and stays.
        if (session->pendingSteers_.empty()) session->clearOrganiseProgress();
    } else if (session->stopRequested_) {
        // Only stop() sets stopRequested_, so a run cut short by a newer message stores no such
        // notice.
        keep(AgentRunNotice{AgentRunNotice::Kind::stopped, {}});
    }
    session->finishRun();
}

void ChatSession::finishRun() {
    isRunning_ = false;
    isAwaitingModel_ = false;
    runCancel_.reset();
    if (!pendingSteers_.empty() && !isDeleted_) {
        std::vector<std::string> steers(pendingSteers_.begin(), pendingSteers_.end());
        pendingSteers_.clear();
        startRun(std::move(steers));
    }
    notify();
    if (owner_) owner_->runEnded(*this);
}

void ChatSession::clearOrganiseProgress() {
    if (!organiseProgress_ && !organiseHandoff_.connected()) return;
    organiseProgress_.reset();
    organiseHandoff_.disconnect();
    organiseDraftBuffer_.clear();
    notify();
}

void ChatSession::noteAssistantOutput() {
    // Output counts as unread unless the session is displayed in a visible panel; with no owner it
    // is always unread.
    const bool seen = owner_ && isDisplayed_ && owner_->isPanelVisible();
    if (!seen) ++unreadCount_;
    if (owner_) owner_->outputArrived(*this, !seen);
}

void ChatSession::notify() {
    changed_.emit();
    if (owner_) owner_->sessionDidUpdate(*this);
}

}  // namespace ombrel::chat
