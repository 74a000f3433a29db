#include "Models/TopicLookups.h"

namespace ombrel::topic_lookups {

std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i) {
        const SiteNode& node = branch.siteNodes[i];
        if (node.id == id && (!liveOnly || !node.deletedAt)) return i;
    }
    return std::nullopt;
}

std::optional<SiteNodeAt> findSiteNodeAt(const std::vector<Branch>& branches, const Uuid& id, bool liveOnly) {
    for (std::size_t b = 0; b < branches.size(); ++b)
        if (const auto n = siteNodeIndex(branches[b], id, liveOnly)) return SiteNodeAt{b, *n};
    return std::nullopt;
}

const Branch* topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId, bool liveTopicsOnly) {
    for (const Branch& branch : branches) {
        if (liveTopicsOnly && branch.deletedAt) continue;
        if (siteNodeIndex(branch, siteNodeId)) return &branch;
    }
    return nullptr;
}

}  // namespace ombrel::topic_lookups
