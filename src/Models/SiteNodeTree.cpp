/*
 * Follows the parent links between a topic's site nodes, down to children and descendants and up
 * to ancestors. The child holds the link, so going down scans the topic's whole list for each node
 * reached.
 */
#include <deque>

#include "Models/Branch.h"
#include "Models/SiteNode.h"

namespace ombrel {

std::vector<SiteNode> SiteNode::activeChildren(const Branch& topic) const {
    std::vector<SiteNode> out;
    for (const auto& n : topic.siteNodes)
        if (n.isLive() && n.parentId && *n.parentId == id) out.push_back(n);
    return out;
}

std::unordered_set<Uuid> SiteNode::descendantIds(const Branch& topic, bool includeDeleted) const {
    std::unordered_set<Uuid> result;
    std::deque<Uuid> queue{id};
    while (!queue.empty()) {
        const Uuid current = queue.front();
        queue.pop_front();
        for (const auto& n : topic.siteNodes) {
            if (!n.parentId || *n.parentId != current) continue;
            // A deleted node skipped here is not queued, so its live descendants are missed too:
            // with A over a deleted B over C, A has none.
            if (!includeDeleted && !n.isLive()) continue;
            // Queued only when new, so links that loop cannot keep the walk going.
            if (result.insert(n.id).second) queue.push_back(n.id);
        }
    }
    return result;
}

std::vector<SiteNode> SiteNode::ancestors(const Branch& topic, bool includeDeleted) const {
    std::vector<SiteNode> chain;
    std::unordered_set<Uuid> seen{id};
    std::optional<Uuid> next = parentId;
    while (next) {
        // A parent met before means the links loop; the chain ends there.
        if (!seen.insert(*next).second) break;
        auto parent = topic.findSiteNode(*next, includeDeleted);
        if (!parent) break;
        // Read before the parent is moved into the chain.
        next = parent->parentId;
        chain.push_back(std::move(*parent));
    }
    return chain;
}

}  // namespace ombrel
