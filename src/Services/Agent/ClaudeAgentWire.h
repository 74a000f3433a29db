#pragma once

// The agent's transcript in the JSON of the Anthropic Messages API: the message list
// of a request (one message per item, neighbours of one role merged, the prompt-cache
// mark on the last user block), the provider-side tools, a complete reply read into a
// turn, and the stop reasons. Pure functions, no state.

#include "Services/Agent/AgentTypes.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ombrel::ClaudeAgentWire {

/// The content block types that carry the results of the provider's own tools; with
/// "server_tool_use" they survive only in a turn's raw content.
const std::set<std::string>& serverToolResultTypes();

/// The text given in place of a tool result the transcript lost.
inline constexpr const char* kLostToolResult =
    "The result of this call was lost; it may or may not have run. Check before repeating it.";

/// One transcript item as one message object.
json encode(const AgentTranscriptItem& item);
/// Merges neighbouring messages of one role (two texts with a blank line between them,
/// anything else as one list of blocks).
std::vector<json> coalesce(const std::vector<json>& messages);
/// The list with the ephemeral cache mark on the last block of the last user message.
std::vector<json> cacheMarked(std::vector<json> messages);

/// The transcript made safe to send: each turn's tool calls are answered by exactly
/// one result each, in call order, right after the turn (a lost one by an error result
/// saying so), and results that answer no call of the turn before them are left out.
/// How an exchange ended early is left out, and so is a request that ended before any
/// reply (failed, or stopped): the next message does not carry it again.
AgentTranscript pairedForSending(const AgentTranscript& transcript);

/// The "messages" of a request: the paired transcript encoded, coalesced and marked.
json messages(const AgentTranscript& transcript);
/// The "tools" of a request: the provider's tools, then one per tool offered, the last marked.
json tools(const std::vector<AgentToolSpec>& offered);
/// The whole streaming request body.
json requestBody(const std::string& model, const AgentTranscript& transcript, const std::vector<AgentToolSpec>& offered,
                 const std::string& system);

/// A complete (not streamed) reply as a turn; throws `AgentBackendError`.
AgentTurn parseResponse(const json& reply);

/// "end_turn", "tool_use", "max_tokens", "pause_turn" to their cases, any other string
/// to `other` with it, none to `other("missing stop_reason")`.
AgentStopReason decodeStopReason(const std::optional<std::string>& wire);
/// The wire string of a stop reason ("other" cases give their text).
std::string stopReasonWire(const AgentStopReason& reason);
/// The readable form for log lines: the case name, with the text for `other`.
std::string describe(const AgentStopReason& reason);

inline constexpr int kMaxTokens = 32000;

}  // namespace ombrel::ClaudeAgentWire
