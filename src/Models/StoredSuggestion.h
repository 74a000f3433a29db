#pragma once

#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

/// One stored site suggestion of a topic (a row of `topic_suggestions` of kind "site").
struct StoredSuggestion {
    std::string id;
    std::string url;
    std::string registrableDomain;
    std::string title;
    std::string reason;
    std::optional<std::string> heroURL;
    /// Epoch seconds.
    std::int64_t addedAt = 0;
    std::optional<std::int64_t> consumedAt;
    std::optional<Uuid> subtopicId;
    std::string rationale;
};

/// One stored chat pill of a topic (a row of `topic_suggestions` of kind "chat"): a task
/// the chat panel offers to hand to the agent.
struct StoredChatSuggestion {
    Uuid id;
    std::string title;
    /// Epoch seconds.
    std::int64_t addedAt = 0;
    std::optional<std::int64_t> seenAt;
    std::optional<std::int64_t> consumedAt;
    bool operator==(const StoredChatSuggestion&) const = default;
};

}  // namespace ombrel
