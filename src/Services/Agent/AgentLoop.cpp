/*
 * Drives one request as a single coroutine that alternates between the model backend and the tool
 * executor. Each pass sends the whole transcript, keeps the turn that comes back, and then runs
 * its tool calls, continues a paused turn or finishes. `keep` adds an item to the result and hands
 * it to `onItem_`, while `emit` reports progress. `Finished` is emitted on every path that returns
 * a result, but not when a backend failure is rethrown.
 */
#include "Services/Agent/AgentLoop.h"


#include <algorithm>

namespace ombrel {

// Goes by type alone, so a cancellation of the backend's own counts even if the run's token was
// not cancelled. `error` must hold an exception.
bool isAgentCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const platform::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// `maxTurns` is held between 1 and `kDefaultMaxTurns`: 0 becomes 1 and 500 becomes 100, so the
// default is also the upper limit.
AgentLoop::AgentLoop(std::shared_ptr<AgentBackend> backend, std::shared_ptr<AgentToolExecutor> executor,
                     std::string systemPrompt, int maxTurns, std::function<void(const Event&)> onEvent,
                     std::function<void(const AgentTranscriptItem&)> onItem)
    : backend_(std::move(backend)),
      executor_(std::move(executor)),
      systemPrompt_(std::move(systemPrompt)),
      maxTurns_(std::clamp(maxTurns, 1, kDefaultMaxTurns)),
      onEvent_(std::move(onEvent)),
      onItem_(std::move(onItem)) {}

void AgentLoop::emit(Event event) const {
    if (onEvent_) onEvent_(event);
}

void AgentLoop::keep(RunResult& result, AgentTranscriptItem item) const {
    result.transcript.push_back(std::move(item));
    // The reference points into the transcript, whose next growth may move the item; a receiver
    // that wants to keep it must copy it.
    if (onItem_) onItem_(result.transcript.back());
}

platform::Task<AgentLoop::RunResult> AgentLoop::run(std::string userMessage, AgentTranscript priorTranscript,
                                                    platform::CancellationToken cancel) {
    RunResult result;
    result.transcript = std::move(priorTranscript);
    AgentTranscriptItem request{AgentUserText{std::move(userMessage)}};
    // Added without `keep`, so `onItem_` is not told of the user's message; storing it is up to
    // the caller.
    result.transcript.push_back(std::move(request));
    const auto tools = executor_->toolSpecs();
    int pauses = 0;

    auto finish = [&](AgentStopReason reason) { emit(Finished{std::move(reason)}); };

    // Cancelled before the first turn: the result holds the request and counts no turns.
    if (cancel.isCancelled()) {
        finish(AgentStopReason::interrupted());
        co_return result;
    }
    for (;;) {
        ++result.turns;
        emit(TurnStarted{result.turns});
        // What this turn streamed: kept if the turn is cut short.
        auto streamed = std::make_shared<std::string>();
        AgentStreamCallbacks callbacks;
        // The text is shared with the callback, so it stays alive for as long as the backend holds
        // on to it. `this` is captured bare, so the loop must outlive the turn.
        callbacks.onDelta = [this, streamed](const std::string& fragment) {
            streamed->append(fragment);
            emit(AssistantDelta{fragment});
        };
        callbacks.onRetry = [this](const AgentRetry& retry) { emit(Retrying{retry}); };
        callbacks.onToolInputDelta = [this](const std::string& name, const std::string& fragment) {
            emit(ToolInputDelta{name, fragment});
        };
        callbacks.onServerToolUse = [this](const AgentServerToolUse& use) { emit(ServerToolUse{use}); };

        std::optional<AgentTurn> received;
        std::exception_ptr failure;
        try {
            auto streaming = backend_->streamAgentTurn(result.transcript, tools, systemPrompt_, std::move(callbacks),
                                                       cancel);
            received = co_await streaming;
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // Once the token is cancelled, whatever the backend threw counts as the cancellation,
            // for example a network error from a connection closed midway.
            const bool cancelled = cancel.isCancelled() || isAgentCancellation(failure);
            // Without streamed text no empty turn is added. The cut turn is kept before the
            // rethrow below because `result` is lost with the exception, and `onItem_` is then the
            // caller's only way to get it.
            if (!streamed->empty()) {
                AgentTurn cut;
                cut.text = *streamed;
                cut.stopReason = cancelled ? AgentStopReason::interrupted() : failedTurn();
                AgentTranscriptItem cutItem{std::move(cut)};
                keep(result, std::move(cutItem));
            }
            if (cancelled) {
                finish(AgentStopReason::interrupted());
                co_return result;
            }
            std::rethrow_exception(failure);
        }
        AgentTurn turn = std::move(*received);
        // Copied out first, since `turn` is moved into the transcript just below.
        const std::string text = turn.text;
        const AgentStopReason stop = turn.stopReason;
        const bool hasCalls = !turn.toolCalls.empty();
        const bool hasRaw = turn.rawContent.has_value();
        const auto calls = turn.toolCalls;
        AgentTranscriptItem turnItem{std::move(turn)};
        keep(result, std::move(turnItem));
        if (!text.empty()) {
            emit(AssistantText{text});
            // Holds the last text that was not empty; a later turn with nothing but tool calls
            // leaves it as it is.
            result.finalText = text;
        }

        // A turn that stopped for another reason, such as the token limit, keeps its calls in the
        // transcript but they are not run.
        const bool runsTools =
            hasCalls && (stop == AgentStopReason::toolUse() || stop == AgentStopReason::pauseTurn());
        if (runsTools) {
            AgentToolResults batch;
            bool interrupted = false;
            for (const auto& call : calls) {
                // After a cancellation the remaining calls still get a result, so the batch
                // answers each call in order. With three calls and a cancellation during the
                // second, the second finishes, the third gets the notice and `toolCallCount` grows
                // by 2.
                if (interrupted || cancel.isCancelled()) {
                    interrupted = true;
                    batch.results.push_back({call.id, kInterruptionNotice, true});
                    continue;
                }
                emit(ToolCallStarted{call});
                auto executing = executor_->execute(call);
                AgentToolResult answer = co_await executing;
                // Set here so the result belongs to its call whatever id the executor filled in.
                answer.toolCallId = call.id;
                emit(ToolCallFinished{answer});
                batch.results.push_back(std::move(answer));
                ++result.toolCallCount;
            }
            AgentTranscriptItem batchItem{std::move(batch)};
            keep(result, std::move(batchItem));
            if (interrupted) {
                finish(AgentStopReason::interrupted());
                co_return result;
            }
            // Checked only after the batch is kept, so the last turn's calls have their results in
            // the transcript.
            if (result.turns >= maxTurns_) {
                finish(AgentStopReason::maxTurns());
                co_return result;
            }
            pauses = 0;
            // Catches a cancellation during the last call, after which the loop above made no
            // further check.
            if (cancel.isCancelled()) {
                finish(AgentStopReason::interrupted());
                co_return result;
            }
            continue;
        }
        if (stop == AgentStopReason::pauseTurn()) {
            // Twelve pauses in a row are continued and the thirteenth ends the run; a batch of
            // tool results resets the count. A pause without raw content ends it at once.
            if (!hasRaw || pauses >= kMaxPauseContinuations) {
                finish(stop);
                co_return result;
            }
            if (result.turns >= maxTurns_) {
                finish(AgentStopReason::maxTurns());
                co_return result;
            }
            ++pauses;
            if (cancel.isCancelled()) {
                finish(AgentStopReason::interrupted());
                co_return result;
            }
            // The next pass sends the transcript with the paused turn as its last item, with no
            // new user text.
            continue;
        }
        finish(stop);
        co_return result;
    }
}

}  // namespace ombrel
