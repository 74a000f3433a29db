#pragma once

#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

/// One stored conversation of the agent chat, in a map.
struct AgentConversationSummary {
    Uuid id;
    std::int64_t mapId = 0;
    std::string title;
    Date createdAt;
    Date updatedAt;
    bool operator==(const AgentConversationSummary& other) const {
        return id == other.id && mapId == other.mapId && title == other.title &&
               createdAt.unixSeconds() == other.createdAt.unixSeconds() &&
               updatedAt.unixSeconds() == other.updatedAt.unixSeconds();
    }
};

/// One stored message of a conversation, as its columns hold it.
struct AgentMessageRow {
    std::string role;
    std::string content;
    std::optional<std::string> toolName;
};

}  // namespace ombrel
