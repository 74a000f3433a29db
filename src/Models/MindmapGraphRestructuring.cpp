#include "Models/MindmapGraphRestructuring.h"


#include <deque>
#include <string>

namespace ombrel::restructuring {

std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i) {
        const SiteNode& node = branch.siteNodes[i];
        if (node.id == id && (!liveOnly || !node.deletedAt)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> subtopicIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    for (std::size_t i = 0; i < branch.subtopics.size(); ++i) {
        const Subtopic& subtopic = branch.subtopics[i];
        if (subtopic.id == id && (!liveOnly || !subtopic.deletedAt)) return i;
    }
    return std::nullopt;
}

std::optional<Uuid> mapped(const IdMap& mapping, const std::optional<Uuid>& id) {
    if (!id) return std::nullopt;
    const auto found = mapping.find(*id);
    if (found == mapping.end()) return std::nullopt;
    return found->second;
}

std::vector<Uuid> liveSubtreeInOrder(const Branch& branch, const Uuid& rootId) {
    std::vector<Uuid> order;
    if (!siteNodeIndex(branch, rootId, true)) return order;
    std::unordered_set<Uuid> seen{rootId};
    order.push_back(rootId);
    std::deque<Uuid> queue{rootId};
    while (!queue.empty()) {
        const Uuid current = queue.front();
        queue.pop_front();
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt || node.parentId != current) continue;
            if (!seen.insert(node.id).second) continue;
            order.push_back(node.id);
            queue.push_back(node.id);
        }
    }
    return order;
}

}  // namespace ombrel::restructuring
