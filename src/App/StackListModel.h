#pragma once

#include "Platform/RgbaColor.h"
#include "Models/SiteNode.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel {
class GraphContents;
}

namespace ombrel::app {

/// One row of the stack list: a topic's heading or one of its site nodes.
struct StackListRow {
    enum class Kind { topic, siteNode };
    Kind kind = Kind::topic;
    std::string title;
    /// The site's host under a site node's title; empty for a topic.
    std::string subtitle;
    RgbaColor color;
    /// Nesting below the topic: 0 for a topic and its top-level site nodes' parents' count.
    int depth = 0;
    std::optional<SiteNode> siteNode;
    bool isCurrent = false;
    bool operator==(const StackListRow&) const = default;
};

/// The map on show as a list: its live, visible topics, the most recently used first,
/// each followed by its live site nodes in stored order (a child below its parent).
std::vector<StackListRow> stackListRows(const GraphContents& graph, const std::optional<Uuid>& currentSiteNodeId);

}  // namespace ombrel::app
