#include "Models/TopicLookups.h"

#include <algorithm>

namespace ombrel::topic_lookups {

std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i) {
        const SiteNode& node = branch.siteNodes[i];
        if (node.id == id && (!liveOnly || !node.deletedAt)) return i;
    }
    return std::nullopt;
}

namespace {

template <typename Matches>
std::optional<SiteNodeAt> firstSiteNodeWhere(const std::vector<Branch>& branches, bool liveOnly, const TopicRule& searched,
                                             Matches matches) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        if (searched && !searched(branches[b])) continue;
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if ((!liveOnly || !nodes[n].deletedAt) && matches(nodes[n])) return SiteNodeAt{b, n};
    }
    return std::nullopt;
}

}  // namespace

std::optional<SiteNodeAt> findSiteNodeAt(const std::vector<Branch>& branches, const Uuid& id, bool liveOnly,
                                         const TopicRule& searched) {
    return firstSiteNodeWhere(branches, liveOnly, searched, [&](const SiteNode& node) { return node.id == id; });
}

std::optional<SiteNodeAt> findSiteNodeHoldingPage(const std::vector<Branch>& branches, const Uuid& pageId, bool liveOnly,
                                                  const TopicRule& searched) {
    return firstSiteNodeWhere(branches, liveOnly, searched, [&](const SiteNode& node) {
        return std::any_of(node.pages.begin(), node.pages.end(), [&](const Page& page) { return page.id == pageId; });
    });
}

const Branch* topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId, bool liveTopicsOnly) {
    for (const Branch& branch : branches) {
        if (liveTopicsOnly && branch.deletedAt) continue;
        if (siteNodeIndex(branch, siteNodeId)) return &branch;
    }
    return nullptr;
}

}  // namespace ombrel::topic_lookups
