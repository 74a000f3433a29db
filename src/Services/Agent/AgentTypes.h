#pragma once

// The vocabulary the agent's machinery shares: the records of a conversation transcript,
// a tool as offered to the model, why a turn stopped, a backend's failures, and the two
// interfaces the loop talks to (the model backend and a tool executor). Plain values,
// bound to no thread.

#include "Platform/Task.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace ombrel {

using json = nlohmann::json;

/// Why a model turn ended. `other` carries the wire string as received, or one of the two
/// local reasons ("interrupted", "max_turns").
struct AgentStopReason {
    enum class Kind { endTurn, toolUse, maxTokens, pauseTurn, other };
    Kind kind = Kind::other;
    std::string other;

    static AgentStopReason endTurn() { return {Kind::endTurn, {}}; }
    static AgentStopReason toolUse() { return {Kind::toolUse, {}}; }
    static AgentStopReason maxTokens() { return {Kind::maxTokens, {}}; }
    static AgentStopReason pauseTurn() { return {Kind::pauseTurn, {}}; }
    static AgentStopReason otherReason(std::string text) { return {Kind::other, std::move(text)}; }
    static AgentStopReason interrupted() { return otherReason("interrupted"); }
    static AgentStopReason maxTurns() { return otherReason("max_turns"); }

    bool operator==(const AgentStopReason& rhs) const {
        return kind == rhs.kind && (kind != Kind::other || other == rhs.other);
    }
};

/// One tool call the model asked for.
struct AgentToolCall {
    std::string id;
    std::string name;
    json input = json::object();
};

/// What one tool call gave back to the model.
struct AgentToolResult {
    std::string toolCallId;
    std::string content;
    bool isError = false;
};

/// One tool as offered to the model.
struct AgentToolSpec {
    std::string name;
    std::string description;
    json inputSchema = json::object();
};

/// A tool the provider ran on its side (a web search, a fetch).
struct AgentServerToolUse {
    std::string name;
    std::string detail;
    bool operator==(const AgentServerToolUse&) const = default;
};

/// One complete model turn. `rawContent` is present only when the turn holds blocks the
/// typed fields cannot express (server tools); it is then what is sent back for the turn.
struct AgentTurn {
    std::string text;
    std::vector<AgentToolCall> toolCalls;
    AgentStopReason stopReason = AgentStopReason::endTurn();
    std::optional<std::vector<json>> rawContent;
};

struct AgentUserText {
    std::string text;
};
struct AgentToolResults {
    std::vector<AgentToolResult> results;
};

/// How an exchange the user saw end early ended: the provider failed (`message` is what
/// the user was told), or the user stopped it. Kept with the conversation so that it is
/// shown again after a restart; never sent to the model, and the request it ended is not
/// sent again unless the user asks for it.
struct AgentRunNotice {
    enum class Kind { failed, stopped };
    Kind kind = Kind::failed;
    std::string message;
    bool operator==(const AgentRunNotice&) const = default;
};

/// One entry of a transcript: a user's text, a model turn, the results of the preceding
/// turn's calls in call order, or how an exchange ended early.
using AgentTranscriptItem = std::variant<AgentUserText, AgentTurn, AgentToolResults, AgentRunNotice>;
using AgentTranscript = std::vector<AgentTranscriptItem>;

/// A backend's failure: a reply that cannot be understood, or the provider's own error
/// (`status` the HTTP status it answered with, 0 for an error inside the stream).
class AgentBackendError : public std::runtime_error {
public:
    enum class Kind { invalidResponse, modelError };
    static AgentBackendError invalidResponse(const std::string& detail) {
        return AgentBackendError(Kind::invalidResponse, detail, "Invalid agent response: " + detail, 0);
    }
    static AgentBackendError modelError(const std::string& message, int status = 0) {
        return AgentBackendError(Kind::modelError, message, message, status);
    }
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    int status() const { return status_; }
    bool operator==(const AgentBackendError& rhs) const { return kind_ == rhs.kind_ && detail_ == rhs.detail_; }

private:
    AgentBackendError(Kind kind, std::string detail, const std::string& description, int status)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail)), status_(status) {}
    Kind kind_;
    std::string detail_;
    int status_;
};

/// The provider could not be reached, or stopped answering (`timedOut`).
class AgentNetworkError : public std::runtime_error {
public:
    AgentNetworkError(const std::string& message, bool timedOut) : std::runtime_error(message), timedOut_(timedOut) {}
    bool timedOut() const { return timedOut_; }

private:
    bool timedOut_;
};

/// A turn the provider refused for now (busy, or failing on its side) is asked for again
/// after `seconds`; `attempt` counts from 1.
struct AgentRetry {
    int status = 0;
    double seconds = 0;
    int attempt = 1;
    bool operator==(const AgentRetry&) const = default;
};

/// The callbacks a streaming turn reports through, on the backend's reading side, before
/// the turn returns; they must not block.
struct AgentStreamCallbacks {
    std::function<void(const std::string& fragment)> onDelta;
    std::function<void(const std::string& toolName, const std::string& fragment)> onToolInputDelta;
    std::function<void(const AgentServerToolUse&)> onServerToolUse;
    /// Before a refused turn is asked for again.
    std::function<void(const AgentRetry&)> onRetry;
};

/// Asks the model for one turn, streaming.
class AgentBackend {
public:
    virtual ~AgentBackend() = default;
    virtual platform::Task<AgentTurn> streamAgentTurn(AgentTranscript transcript, std::vector<AgentToolSpec> tools,
                                                      std::string system, AgentStreamCallbacks callbacks,
                                                      platform::CancellationToken cancel) = 0;
};

/// Lists tools and runs one call. `execute` never throws: every failure is a result with
/// `isError` and a readable text.
class AgentToolExecutor {
public:
    virtual ~AgentToolExecutor() = default;
    virtual std::vector<AgentToolSpec> toolSpecs() const = 0;
    virtual platform::Task<AgentToolResult> execute(AgentToolCall call) = 0;
};

}  // namespace ombrel
