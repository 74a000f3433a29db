#pragma once

#include "Models/SiteNode.h"
#include "Platform/Uuid.h"

#include <optional>

namespace ombrel {

class AgentPages;
class MindmapGraph;
class TopicSummaryStore;

/// What sharing reaches of the browser around it: the map, the site node on show and
/// the topics' summary documents. The browser view model is the program's host; tests
/// hand a small fake. Main thread only.
class ShareCoordinatorHost {
public:
    virtual ~ShareCoordinatorHost() = default;

    /// The map's graph; none when it could not be loaded.
    virtual MindmapGraph* mindmap() const = 0;
    /// The site node on show.
    virtual std::optional<SiteNode> currentSiteNode() const = 0;
    /// Where the topics' summary documents and their publication records are kept.
    virtual TopicSummaryStore* topicSummaryStore() const = 0;
    /// A topic's summary document was published: its web views show it again.
    virtual void reloadTopicSummary(const Uuid& branchId) = 0;
    /// The pages agents write; none when they are not kept.
    virtual AgentPages* agentPages() const { return nullptr; }
};

}  // namespace ombrel
