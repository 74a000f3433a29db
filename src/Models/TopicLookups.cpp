/*
 * Finds where site nodes and pages sit by scanning topics, their nodes and their pages front to
 * back. Answers are positions, or a pointer in one case, into the caller's own vectors, so they
 * hold only until those vectors are changed. Two private templates carry the shared loops: one
 * stops at the first matching node, the other gathers every matching page. The public functions
 * supply the test to apply or run a loop of their own where the page itself decides. A miss is an
 * empty optional, an empty vector or a null pointer.
 */
#include "Models/TopicLookups.h"

#include <algorithm>

namespace ombrel::topic_lookups {

std::optional<std::size_t> siteNodeIndex(const Branch& branch, const Uuid& id, bool liveOnly) {
    // With nodes [deleted A, live A], a search for A answers 0, or 1 when `liveOnly` is set: a
    // deleted namesake does not end the search.
    for (std::size_t i = 0; i < branch.siteNodes.size(); ++i) {
        const SiteNode& node = branch.siteNodes[i];
        if (node.id == id && (!liveOnly || !node.deletedAt)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> pageIndex(const SiteNode& node, const Uuid& pageId) {
    for (std::size_t i = 0; i < node.pages.size(); ++i)
        if (node.pages[i].id == pageId) return i;
    return std::nullopt;
}

namespace {

// `matches` runs last, only on nodes that passed the topic rule and the deletion test, and is not
// called again once it has returned true. `findPageAt` relies on that to carry a page position out
// of its test.
template <typename Matches>
std::optional<SiteNodeAt> firstSiteNodeWhere(const std::vector<Branch>& branches, bool liveOnly, const TopicRule& searched,
                                             Matches matches) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        // An empty `std::function` throws when called, so the rule is tested for content before it
        // is asked.
        if (searched && !searched(branches[b])) continue;
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if ((!liveOnly || !nodes[n].deletedAt) && matches(nodes[n])) return SiteNodeAt{b, n};
    }
    return std::nullopt;
}

/// The place of every page with the id in the site nodes `searched` accepts, in stored order.
template <typename NodeRule>
std::vector<PageAt> pagesWithIdAt(const std::vector<Branch>& branches, const Uuid& pageId, NodeRule searched) {
    // There is no early return, so a node that lists the page twice gives two entries. The order
    // is ascending by topic, node and page; a caller erasing by these positions has to work from
    // the back, as each erase shifts the pages after it.
    std::vector<PageAt> found;
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (!searched(nodes[n])) continue;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p)
                if (nodes[n].pages[p].id == pageId) found.push_back(PageAt{b, n, p});
        }
    }
    return found;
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

std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId,
                                 bool liveOnly, const TopicRule& searched) {
    std::optional<std::size_t> page;
    // The test also stores the page's position. What counts is whether the optional holds a value,
    // not the number in it, so a page at position 0 is a match. A node with the right id but
    // without the page resets `page` to empty, and the scan goes on.
    const auto at = firstSiteNodeWhere(branches, liveOnly, searched, [&](const SiteNode& node) {
        return node.id == siteNodeId && (page = pageIndex(node, pageId));
    });
    if (!at) return std::nullopt;
    // `page` holds a value here, because a match requires one and the scan ended on that match.
    return PageAt{at->branch, at->node, *page};
}

std::optional<PageAt> findPageAt(const std::vector<Branch>& branches, const Uuid& pageId, const PageRule& accepted) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n)
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p) {
                const Page& page = nodes[n].pages[p];
                if (page.id == pageId && (!accepted || accepted(page))) return PageAt{b, n, p};
            }
    }
    return std::nullopt;
}

std::optional<PageAt> findLivePageAt(const std::vector<Branch>& branches, const Uuid& pageId,
                                     const TopicRule& searched) {
    for (std::size_t b = 0; b < branches.size(); ++b) {
        // Liveness is asked at all three levels, so a live page inside a deleted node is not an
        // answer. `searched` sees live topics only.
        if (!branches[b].isLive() || (searched && !searched(branches[b]))) continue;
        const auto& nodes = branches[b].siteNodes;
        for (std::size_t n = 0; n < nodes.size(); ++n) {
            if (!nodes[n].isLive()) continue;
            for (std::size_t p = 0; p < nodes[n].pages.size(); ++p)
                if (nodes[n].pages[p].id == pageId && nodes[n].pages[p].isLive()) return PageAt{b, n, p};
        }
    }
    return std::nullopt;
}

std::vector<PageAt> everyPageAt(const std::vector<Branch>& branches, const Uuid& pageId) {
    return pagesWithIdAt(branches, pageId, [](const SiteNode&) { return true; });
}

std::vector<PageAt> everyPageAt(const std::vector<Branch>& branches, const Uuid& siteNodeId, const Uuid& pageId) {
    return pagesWithIdAt(branches, pageId, [&](const SiteNode& node) { return node.id == siteNodeId; });
}

// The pointer refers to an element of `branches` and dangles once that vector reallocates or goes
// away. Deleted site nodes still count, since `siteNodeIndex` is called without `liveOnly`.
const Branch* topicHolding(const std::vector<Branch>& branches, const Uuid& siteNodeId, bool liveTopicsOnly) {
    for (const Branch& branch : branches) {
        if (liveTopicsOnly && branch.deletedAt) continue;
        if (siteNodeIndex(branch, siteNodeId)) return &branch;
    }
    return nullptr;
}

}  // namespace ombrel::topic_lookups
