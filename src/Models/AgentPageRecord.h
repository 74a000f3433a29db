#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <optional>
#include <string_view>

namespace ombrel {

/// The bookkeeping of one page an agent wrote: who wrote it (the program's own chat, or
/// an outside agent through the MCP server), the conversation it came from, when it was
/// first stored and last rewritten, and its last publication. Dates are whole seconds
/// once stored.
struct AgentPageRecord {
    enum class Origin { internalChat, external };

    Uuid pageId;
    Origin origin = Origin::external;
    std::optional<Uuid> conversationId;
    Date createdAt;
    Date updatedAt;
    std::optional<Url> publishedURL;
    std::optional<Date> publishedAt;

    /// Published, and rewritten after that publication (equal seconds count as published).
    bool hasUnpublishedChanges() const {
        if (!publishedURL) return false;
        if (!publishedAt) return true;
        return static_cast<long long>(updatedAt.unixSeconds()) > static_cast<long long>(publishedAt->unixSeconds());
    }

    /// The stored text of an origin, and back: only "internal" reads as the chat's.
    static constexpr std::string_view originText(Origin origin) {
        return origin == Origin::internalChat ? "internal" : "external";
    }
    static constexpr Origin originFromText(std::string_view text) {
        return text == "internal" ? Origin::internalChat : Origin::external;
    }
};

}  // namespace ombrel
