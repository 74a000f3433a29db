#pragma once

// One transcript item as the three columns of a stored message (role, content, tool
// name) and back, and a conversation's title from its first message. Pure functions.
// Roles: "user" (the text itself), "assistant" and "tool_results" (JSON), and "notice"
// (how an exchange ended early: {"kind": "failed" or "stopped", "message": …}).

#include "Services/Agent/AgentTypes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace ombrel::AgentTranscriptCodec {

struct Row {
    std::string role;
    std::string content;
    std::optional<std::string> toolName;
    bool operator==(const Row&) const = default;
};

/// Never fails: content that cannot be written as JSON is stored as "{}".
Row encode(const AgentTranscriptItem& item);
/// None when the row is not one this codec wrote.
std::optional<AgentTranscriptItem> decode(const std::string& role, const std::string& content);
/// The message trimmed; past `maxLength` characters cut (at its last space when that
/// keeps at least half) and ended with "…".
std::string title(const std::string& firstUserMessage, std::size_t maxLength = 36);

/// Whether two items are the same (the transcript's round trip).
bool sameItem(const AgentTranscriptItem& a, const AgentTranscriptItem& b);

}  // namespace ombrel::AgentTranscriptCodec
