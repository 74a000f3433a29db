/*
 * Answers questions about site nodes and pages by scanning the graph's topics; nothing here
 * changes the graph, and a miss is an empty result. Lookups by id go through `topic_lookups`, or
 * walk the topics directly where a deleted node is wanted. The lookup by address tries the
 * caller's current node before it walks the graph. Lookups by site first reduce the address to a
 * base domain with `siteSearch`, then compare the nodes of one topic through `candidateDomain`.
 */
#include "Models/SiteNodeLookups.h"

#include "Models/GraphContents.h"
#include "Models/SiteDomain.h"
#include "Models/TopicLookups.h"

#include <algorithm>

namespace ombrel::site_node_lookups {

namespace {

/// The domain a candidate box is compared by, or none when it can never match a
/// domain lookup (no host, or a search engine's box).
std::optional<std::string> candidateDomain(const SiteNode& node) {
    const Url url = node.url();
    const std::string host = url.effectiveHost();
    if (host.empty()) return std::nullopt;
    // A box on a search engine's host yields none, so a lookup for another address on the same
    // base domain does not land in it. File addresses are not put to this test.
    if (!url.isFileUrl() && site_domain::isSearchEngineHost(host)) return std::nullopt;
    return site_domain::baseDomain(host);
}

/// The site nodes of the topic and the site an address is on, for a lookup by site;
/// none without the topic or a host.
struct SiteSearch {
    // A reference into the graph, so a search must not outlive the graph or a change to its
    // topics.
    const std::vector<SiteNode>& siteNodes;
    std::string domain;
};
std::optional<SiteSearch> siteSearch(const GraphContents& graph, const Url& url, const Uuid& branchId) {
    const auto index = graph.branchIndex(branchId);
    if (!index) return std::nullopt;
    const std::string host = url.effectiveHost();
    if (host.empty()) return std::nullopt;
    // The search engine test applies to the candidates, not to the address asked for; here only an
    // empty host ends the search.
    return SiteSearch{graph.branches()[*index].siteNodes, site_domain::baseDomain(host)};
}

/// The first live site node with the id in a live topic.
std::optional<topic_lookups::SiteNodeAt> liveSiteNodeAt(const GraphContents& graph, const Uuid& id) {
    return topic_lookups::findSiteNodeAt(graph.branches(), id, true,
                                         [](const Branch& topic) { return topic.isLive(); });
}

}  // namespace

std::optional<SiteNode> findSiteNodeById(const GraphContents& graph, const Uuid& id) {
    if (const auto at = liveSiteNodeAt(graph, id)) return topic_lookups::siteNodeAt(graph.branches(), *at);
    return std::nullopt;
}

std::optional<Branch> findBranchContaining(const GraphContents& graph, const Uuid& siteNodeId) {
    if (const Branch* branch = graph.topicHolding(siteNodeId, true)) return *branch;
    return std::nullopt;
}

std::vector<Uuid> getDescendantSiteNodeIds(const GraphContents& graph, const Uuid& siteNodeId) {
    const auto at = liveSiteNodeAt(graph, siteNodeId);
    if (!at) return {};
    const Branch& branch = graph.branches()[at->branch];
    // With false, the walk does not go past a deleted node, so live nodes below one are left out
    // too. The ids come from an unordered set, so their order means nothing.
    const auto ids = branch.siteNodes[at->node].descendantIds(branch, false);
    return {ids.begin(), ids.end()};
}

std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const GraphContents& graph, const Uuid& siteNodeId) {
    const auto& branches = graph.branches();
    const auto at = topic_lookups::findSiteNodeAt(branches, siteNodeId);
    if (!at) return std::nullopt;
    // The two indexes hold only until the graph's lists change; the node beside them is a copy.
    return SiteNodeLocation{at->branch, at->node, branches[at->branch].siteNodes[at->node]};
}

std::optional<SiteNode> findSiteNodeById(const GraphContents* graph, const Uuid& id) {
    return graph ? findSiteNodeById(*graph, id) : std::nullopt;
}

std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const GraphContents* graph, const Uuid& siteNodeId) {
    return graph ? findSiteNodeByIdIncludingDeleted(*graph, siteNodeId) : std::nullopt;
}

std::optional<SiteNodeLocation> findDeletedSiteNode(const GraphContents& graph, const Uuid& siteNodeId) {
    const auto& branches = graph.branches();
    for (std::size_t b = 0; b < branches.size(); ++b) {
        const auto& nodes = branches[b].siteNodes;
        // Both conditions are tested together so that a live match does not end the walk: with the
        // id live in topic 0 and deleted in topic 2, the result is the one in topic 2.
        for (std::size_t n = 0; n < nodes.size(); ++n)
            if (nodes[n].id == siteNodeId && nodes[n].deletedAt) return SiteNodeLocation{b, n, nodes[n]};
    }
    return std::nullopt;
}

std::optional<std::pair<Page, SiteNode>> findLivePage(const GraphContents& graph,
                                                      const std::function<bool(const Page&)>& matches) {
    for (const auto& branch : graph.branches()) {
        // A closed topic or node hides its pages even where a page has no deletion date of its
        // own, so all three levels are checked before `matches` is asked.
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages)
                if (!page.deletedAt && matches(page)) return std::make_pair(page, node);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const GraphContents& graph, const Uuid& pageId) {
    return findLivePage(graph, [&](const Page& page) { return page.id == pageId; });
}

std::optional<Page> livePageBoundTo(const SiteNode& node, const Uuid& webViewId) {
    // An unbound page has no value to compare and so equals no web view id.
    for (const auto& page : node.pages)
        if (page.isLive() && page.boundWebViewId == webViewId) return page;
    return std::nullopt;
}

std::optional<Page> mostRecentlyVisitedPage(const SiteNode& node) {
    auto pages = node.activePages();
    if (pages.empty()) return std::nullopt;
    // Newest first. The sort has to be stable so that equal dates keep their stored order: with
    // visits at 3, 7 and 7, the second page stored is returned, not the third.
    std::stable_sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return b.lastVisitedAt < a.lastVisitedAt; });
    return pages.front();
}

std::optional<SiteNode> findPageByURL(const GraphContents* graph, const std::optional<SiteNode>& current,
                                      const Url& url, bool scopedToCurrentMap) {
    // Tried before the null check on the graph, so the current node can be found with no graph at
    // all. What comes back is the caller's own copy, not the node as the graph stores it.
    if (current && current->isLive()) {
        for (const auto& page : current->pages)
            if (page.isLive() && page.url.matchesForPageIdentity(url)) return current;
    }
    if (!graph) return std::nullopt;
    const auto currentMapId = graph->currentMapId.get();
    const auto& loadedMaps = graph->maps.get();
    for (const auto& branch : graph->branches()) {
        if (branch.deletedAt) continue;
        // A scoped lookup accepts topics of the current map; otherwise the topic's map must be in
        // the loaded list, and topics of other maps are passed over.
        if (scopedToCurrentMap) {
            if (branch.mapId != currentMapId) continue;
        } else if (std::none_of(loadedMaps.begin(), loadedMaps.end(),
                                [&](const Map& map) { return map.id == branch.mapId; })) {
            continue;
        }
        for (const auto& node : branch.siteNodes) {
            if (!node.isLive()) continue;
            // The current node had its turn above, so its stored form is not looked at, even when
            // the caller's copy is closed or differs from it.
            if (current && node.id == current->id) continue;
            if (node.findPage(url)) return node;
        }
    }
    return std::nullopt;
}

std::optional<SiteNode> findChildPageByDomain(const GraphContents& graph, const Url& url, const Uuid& parentId,
                                              const Uuid& branchId) {
    const auto search = siteSearch(graph, url, branchId);
    if (!search) return std::nullopt;
    const std::string& target = search->domain;
    for (const auto& node : search->siteNodes) {
        // A node without a parent differs from any id, so top-level nodes drop out here.
        if (node.parentId != parentId || !node.isLive()) continue;
        // A candidate without a domain is unequal to any target, so it needs no test of its own.
        if (candidateDomain(node) != target) continue;
        return node;
    }
    return std::nullopt;
}

std::optional<SiteNode> findPageByDomainInBranchExcluding(const GraphContents& graph, const Url& url,
                                                          const Uuid& branchId,
                                                          const std::optional<Uuid>& excludingPageId) {
    const auto search = siteSearch(graph, url, branchId);
    if (!search) return std::nullopt;
    const std::string& target = search->domain;
    for (const auto& node : search->siteNodes) {
        // The excluded id is compared with the id of the site node, not with those of its pages.
        if (excludingPageId && node.id == *excludingPageId) continue;
        if (!node.isLive() || candidateDomain(node) != target) continue;
        return node;
    }
    return std::nullopt;
}

}  // namespace ombrel::site_node_lookups
