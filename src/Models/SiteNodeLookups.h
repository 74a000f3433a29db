#pragma once

#include "Models/Branch.h"
#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

class GraphContents;

/// Map-wide lookups of site nodes, topics and pages, over the graph's contents (the
/// questions over any list of topics are `topic_lookups`). They walk the topics of
/// every map in stored order and return copies.
namespace site_node_lookups {

/// Where a site node sits in the graph's topics (deleted ones included).
struct SiteNodeLocation {
    std::size_t branchIndex = 0;
    std::size_t siteNodeIndex = 0;
    SiteNode siteNode;
};

/// The live site node of a live topic with the id.
std::optional<SiteNode> findSiteNodeById(const GraphContents& graph, const Uuid& id);
/// The live topic holding the site node.
std::optional<Branch> findBranchContaining(const GraphContents& graph, const Uuid& siteNodeId);
/// The ids of the live node's descendants.
std::vector<Uuid> getDescendantSiteNodeIds(const GraphContents& graph, const Uuid& siteNodeId);
std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const GraphContents& graph, const Uuid& siteNodeId);
/// The same two in a map that may not be loaded: nothing without one.
std::optional<SiteNode> findSiteNodeById(const GraphContents* graph, const Uuid& id);
std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const GraphContents* graph, const Uuid& siteNodeId);
/// The first deleted site node with the id, in any topic (closed or not): the one a visit
/// brings back. A live one with the id in a closed topic is passed over.
std::optional<SiteNodeLocation> findDeletedSiteNode(const GraphContents& graph, const Uuid& siteNodeId);
/// The first live page of a live site node in a live topic that `matches`, with its node.
std::optional<std::pair<Page, SiteNode>> findLivePage(const GraphContents& graph,
                                                      const std::function<bool(const Page&)>& matches);
/// The live page with this id and its site node (live topics and site nodes only).
std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const GraphContents& graph, const Uuid& pageId);
/// The node's first live page bound to the web view with the id.
std::optional<Page> livePageBoundTo(const SiteNode& node, const Uuid& webViewId);
/// The node's live page visited most recently; of pages visited at one moment, the one stored first.
std::optional<Page> mostRecentlyVisitedPage(const SiteNode& node);
/// The live site node holding a live page of the address: the one on show first, then
/// those of the current map (or of every loaded map).
std::optional<SiteNode> findPageByURL(const GraphContents* graph, const std::optional<SiteNode>& current,
                                      const Url& url, bool scopedToCurrentMap);
/// A live child of `parentId` in the topic on the address's site.
std::optional<SiteNode> findChildPageByDomain(const GraphContents& graph, const Url& url, const Uuid& parentId,
                                              const Uuid& branchId);
/// A live site node of the topic on the address's site, other than `excludingPageId`.
std::optional<SiteNode> findPageByDomainInBranchExcluding(const GraphContents& graph, const Url& url,
                                                          const Uuid& branchId,
                                                          const std::optional<Uuid>& excludingPageId);

}  // namespace site_node_lookups
}  // namespace ombrel
