// Lookups of site nodes, topics and pages on which probe navigation stands. They
// walk the topics of every map in stored order and return copies.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/ProbeDestination.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

namespace {

/// The domain a candidate box is compared by, or none when it can never match a
/// domain lookup (no host, or a search engine's box).
std::optional<std::string> candidateDomain(const SiteNode& node) {
    const Url url = node.url();
    const std::string host = url.effectiveHost();
    if (host.empty()) return std::nullopt;
    // A file URL skips the search-engine test, so its box stays comparable whatever its host is.
    if (!url.isFileUrl() && probe::isSearchEngineHost(host)) return std::nullopt;
    return probe::baseDomain(host);
}

}  // namespace

// Passes over deleted topics but does not test the node itself for deletion, so a deleted node in
// a live topic still yields that topic.
std::optional<Branch> BrowserViewModel::findBranchContaining(const Uuid& siteNodeId) const {
    if (!mindmap_) return std::nullopt;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes)
            if (node.id == siteNodeId) return branch;
    }
    return std::nullopt;
}

// The list is empty when there is no map, and when the node is unknown, deleted or in a deleted
// topic.
std::vector<Uuid> BrowserViewModel::getDescendantSiteNodeIds(const Uuid& siteNodeId) const {
    if (!mindmap_) return {};
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.id != siteNodeId || !node.isLive()) continue;
            const auto ids = node.descendantIds(branch, false);
            return {ids.begin(), ids.end()};
        }
    }
    return {};
}

// Picks the page a web view stands for within one site node, from the surest sign to the weakest:
// the active page bound to the web view's registered id, then the node's last viewed page, then
// the last of its active pages. With active pages A, B, C, no binding and no last viewed page, the
// answer is C.
std::optional<Page> BrowserViewModel::boundActivePage(const Uuid& siteNodeId, const platform::WebView& webView) const {
    const auto node = findSiteNodeById(siteNodeId);
    if (!node) return std::nullopt;
    const auto pages = node->activePages();
    // A web view without a registered id skips the binding test, so an unbound page is not taken
    // for its match.
    if (const auto webViewId = webViewRegistry().getWebViewId(webView)) {
        for (const auto& page : pages)
            if (page.boundWebViewId == webViewId) return page;
    }
    if (auto lastViewed = node->lastViewedPage()) return lastViewed;
    if (pages.empty()) return std::nullopt;
    return pages.back();
}

// A web view that has no URL yet counts as showing no page.
bool BrowserViewModel::showsPage(const platform::WebView& webView, const Url& pageURL) {
    const auto shown = webView.url();
    return shown && shown->matchesForPageIdentity(pageURL);
}

// Replaces the held copy of the current site node with the graph's present one. It is posted to
// the main scheduler after each change of the map, because currentSiteNode is a copy and does not
// follow edits by itself.
void BrowserViewModel::refreshCurrentPage() {
    if (!currentSiteNode.get()) return;
    const auto fresh = findSiteNodeById(currentSiteNode.get()->id);
    if (!fresh) {
        logLine("🔄 Current page deleted, attempting to navigate back in history");
        // Stepping back through the history belongs to the history code; without a
        // step to take the frame closes.
        logLine("🔄 No history to navigate back to, closing frame");
        currentSiteNode.set(std::nullopt);
        return;
    }
    // An equal copy is not set again, so a graph change elsewhere does not pass for a change of
    // the current node.
    if (!(*fresh == *currentSiteNode.get())) currentSiteNode.set(*fresh);
}

// Tests neither topic nor node for deletion. The result holds positions beside the copy: the third
// node of the first topic gives indexes 0 and 2. They hold only until topics or nodes are added,
// removed or moved, so use them at once, as the roll-back of a failed search does.
std::optional<BrowserViewModel::SiteNodeLocation> BrowserViewModel::findSiteNodeByIdIncludingDeleted(
    const Uuid& siteNodeId) const {
    if (!mindmap_) return std::nullopt;
    const auto& branches = mindmap_->branches();
    for (std::size_t b = 0; b < branches.size(); ++b)
        for (std::size_t n = 0; n < branches[b].siteNodes.size(); ++n)
            if (branches[b].siteNodes[n].id == siteNodeId) return SiteNodeLocation{b, n, branches[b].siteNodes[n]};
    return std::nullopt;
}

std::optional<SiteNode> BrowserViewModel::findPageByURL(const Url& url, bool scopedToCurrentMap) const {
    // The current node is tried first, before the map check and the map scope, so it can match
    // even when its topic lies outside the current map.
    if (currentSiteNode.get() && currentSiteNode.get()->isLive()) {
        for (const auto& page : currentSiteNode.get()->pages)
            if (page.isLive() && page.url.matchesForPageIdentity(url)) return currentSiteNode.get();
    }
    if (!mindmap_) return std::nullopt;
    const auto currentMapId = mindmap_->currentMapId.get();
    const auto& loadedMaps = mindmap_->maps.get();
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        // Scoped, a topic must belong to the current map; otherwise its map must at least be among
        // the loaded ones.
        if (scopedToCurrentMap) {
            if (branch.mapId != currentMapId) continue;
        } else if (std::none_of(loadedMaps.begin(), loadedMaps.end(),
                                [&](const Map& map) { return map.id == branch.mapId; })) {
            continue;
        }
        for (const auto& node : branch.siteNodes) {
            if (!node.isLive()) continue;
            // The current node had its turn above, on the held copy.
            if (currentSiteNode.get() && node.id == currentSiteNode.get()->id) continue;
            if (node.findPage(url)) return node;
        }
    }
    return std::nullopt;
}

// Looks only at live direct children of parentId within the one topic; the first in stored order
// wins.
std::optional<SiteNode> BrowserViewModel::findChildPageByDomain(const Url& url, const Uuid& parentId,
                                                                const Uuid& branchId) const {
    if (!mindmap_) return std::nullopt;
    const auto index = mindmap_->branchIndex(branchId);
    if (!index) return std::nullopt;
    const std::string host = url.effectiveHost();
    if (host.empty()) return std::nullopt;
    const std::string target = probe::baseDomain(host);
    for (const auto& node : mindmap_->branches()[*index].siteNodes) {
        if (node.parentId != parentId || !node.isLive()) continue;
        // An empty optional is unequal to every string, so a box without a comparable domain is
        // skipped here without a test of its own.
        if (candidateDomain(node) != target) continue;
        logLine("🔍 Found existing child page for domain " + target + ": " + node.id.toString());
        return node;
    }
    return std::nullopt;
}

// Unlike the child lookup, this takes a box at any depth of the topic.
std::optional<SiteNode> BrowserViewModel::findPageByDomainInBranchExcluding(
    const Url& url, const Uuid& branchId, const std::optional<Uuid>& excludingPageId) const {
    if (!mindmap_) return std::nullopt;
    const auto index = mindmap_->branchIndex(branchId);
    if (!index) return std::nullopt;
    const std::string host = url.effectiveHost();
    if (host.empty()) return std::nullopt;
    const std::string target = probe::baseDomain(host);
    for (const auto& node : mindmap_->branches()[*index].siteNodes) {
        // The excluded id is compared with site node ids, not with the ids of the pages inside
        // them.
        if (excludingPageId && node.id == *excludingPageId) continue;
        if (!node.isLive() || candidateDomain(node) != target) continue;
        logLine("🔍 Found existing domain box for " + target + " in same branch: " + node.id.toString());
        return node;
    }
    return std::nullopt;
}

}  // namespace ombrel
