#pragma once

// Agent pages as the map's change side reaches them: an agent's HTML written as a page of
// a topic (and published where the user shares), and taken down again. The sharing side
// owns the pages' store; the map's agents only call this.

#include "MCP/MCPGraphProvider.h"
#include "Platform/Uuid.h"
#include "Platform/Task.h"

#include <optional>
#include <string>

namespace ombrel {

class AgentPagePublishing {
public:
    virtual ~AgentPagePublishing() = default;

    /// Writes (or, with `updatePageId`, rewrites) an agent page in the topic. Fails with
    /// `MCPDispatchError` as the map's other changes do.
    virtual platform::Task<MCPGraphMutator::PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title,
                                                                       std::string html,
                                                                       std::optional<Uuid> updatePageId,
                                                                       AgentPageOrigin origin,
                                                                       std::optional<Uuid> conversationId) = 0;
    /// Takes the page down; a failed take-down fails and keeps the page's public address.
    virtual platform::Task<void> unpublishPage(Uuid pageId) = 0;
};

}  // namespace ombrel
