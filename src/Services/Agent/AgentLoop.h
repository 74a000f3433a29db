#pragma once

// Runs one user request of the agent to its end: asks the backend for a turn, streams
// it out as events, runs the tool calls the turn asks for one after another, feeds the
// results back and goes on until the model ends its turn, the turn cap is reached or
// the run is cancelled. Owns no storage: every item the run completes is handed to
// `onItem` as it completes, so the caller can keep it even if a later turn fails.
// Main thread (the backend's callbacks arrive there too).

#include "Services/Agent/AgentTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>

namespace ombrel {

class AgentLoop {
public:
    struct TurnStarted {
        int index = 0;
    };
    struct AssistantDelta {
        std::string text;
    };
    struct AssistantText {
        std::string text;
    };
    struct ToolCallStarted {
        AgentToolCall call;
    };
    struct ToolCallFinished {
        AgentToolResult result;
    };
    struct ToolInputDelta {
        std::string name;
        std::string fragment;
    };
    struct ServerToolUse {
        AgentServerToolUse use;
    };
    struct Finished {
        AgentStopReason stopReason;
    };
    /// The provider refused the turn for now; it is asked for again after the wait.
    struct Retrying {
        AgentRetry retry;
    };
    using Event = std::variant<TurnStarted, AssistantDelta, AssistantText, ToolCallStarted, ToolCallFinished,
                               ToolInputDelta, ServerToolUse, Finished, Retrying>;

    struct RunResult {
        std::string finalText;
        int turns = 0;
        int toolCallCount = 0;
        AgentTranscript transcript;
    };

    /// The text of a tool result for a call that never ran.
    static constexpr const char* kInterruptionNotice = "Interrupted by the user before this ran.";
    /// Continuations of a paused turn in a row before the run ends there.
    static constexpr int kMaxPauseContinuations = 12;
    static constexpr int kDefaultMaxTurns = 100;
    /// The stop reason of a turn a failure cut short.
    static AgentStopReason failedTurn() { return AgentStopReason::otherReason("failed"); }

    AgentLoop(std::shared_ptr<AgentBackend> backend, std::shared_ptr<AgentToolExecutor> executor,
              std::string systemPrompt, int maxTurns, std::function<void(const Event&)> onEvent,
              std::function<void(const AgentTranscriptItem&)> onItem = {});

    /// Runs the request. Fails only with a backend error that is not a cancellation;
    /// a cancellation (of `cancel`, or the backend's own) ends the run normally with
    /// the stop reason "interrupted". The text a turn cut short had streamed is kept as a
    /// turn of its own (stop reason "interrupted", or "failed" before the failure goes
    /// on), so what the user saw of it stays in the transcript; its tool calls are not.
    platform::Task<RunResult> run(std::string userMessage, AgentTranscript priorTranscript,
                                  platform::CancellationToken cancel = {});

private:
    void emit(Event event) const;
    void keep(RunResult& result, AgentTranscriptItem item) const;

    std::shared_ptr<AgentBackend> backend_;
    std::shared_ptr<AgentToolExecutor> executor_;
    std::string systemPrompt_;
    int maxTurns_;
    std::function<void(const Event&)> onEvent_;
    std::function<void(const AgentTranscriptItem&)> onItem_;
};

/// Whether an error a backend threw is the run's cancellation.
bool isAgentCancellation(const std::exception_ptr& error);

}  // namespace ombrel
