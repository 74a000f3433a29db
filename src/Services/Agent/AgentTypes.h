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

/// One entry of a transcript: a user's text, a model turn, or the results of the
/// preceding turn's calls in call order.
using AgentTranscriptItem = std::variant<AgentUserText, AgentTurn, AgentToolResults>;
using AgentTranscript = std::vector<AgentTranscriptItem>;

/// A backend's failure: a reply that cannot be understood, or the provider's own error.
class AgentBackendError : public std::runtime_error {
public:
    enum class Kind { invalidResponse, modelError };
    static AgentBackendError invalidResponse(const std::string& detail) {
        return AgentBackendError(Kind::invalidResponse, detail, "Invalid agent response: " + detail);
    }
    static AgentBackendError modelError(const std::string& message) {
        return AgentBackendError(Kind::modelError, message, message);
    }
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    bool operator==(const AgentBackendError& rhs) const { return kind_ == rhs.kind_ && detail_ == rhs.detail_; }

private:
    AgentBackendError(Kind kind, std::string detail, const std::string& description)
        : std::runtime_error(description), kind_(kind), detail_(std::move(detail)) {}
    Kind kind_;
    std::string detail_;
};

/// The callbacks a streaming turn reports through, on the backend's reading side, before
/// the turn returns; they must not block.
struct AgentStreamCallbacks {
    std::function<void(const std::string& fragment)> onDelta;
    std::function<void(const std::string& toolName, const std::string& fragment)> onToolInputDelta;
    std::function<void(const AgentServerToolUse&)> onServerToolUse;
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
