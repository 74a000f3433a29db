// Page visits and the site nodes that settled probes become.

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/ProbeDestination.h"

#include <algorithm>

namespace ombrel {

using platform::logLine;

namespace {

// Topic text for a node made from a probe under an origin or in a new topic, and the name such a
// new topic gets. A node filed into a chosen branch takes it only when that branch is not found.
constexpr const char* kLoadingName = "Loading...";

/// The title of a probe's first page: a file's name, else the host, else "Page".
std::string probePageTitle(const Url& url) {
    if (url.isFileUrl()) return probe::displayName(url);
    const auto host = url.effectiveHost();
    return host.empty() ? std::string("Page") : host;
}

// The node is built with exactly one page, so callers can take pages.front() as the page the probe
// landed on. It is a local value: nothing reaches the map until the caller adds it.
SiteNode makeProbeSiteNode(const Url& finalURL, const std::string& title, const ProbeNavigationInfo& probe,
                           std::string topic, std::optional<Uuid> parentId, std::optional<Uuid> subtopicId) {
    Page page(finalURL, title, std::nullopt, Date::now(), Date::now());
    SiteNode node(std::vector<Page>{page});
    node.topic = std::move(topic);
    node.parentId = std::move(parentId);
    node.subtopicId = std::move(subtopicId);
    node.originSearchQuery = probe.originSearchQuery;
    node.maturity = 1;
    return node;
}

}  // namespace

// Finds the page for url in the node or adds one. The flag in the result is false for a page that
// was already there, and that path neither notifies nor saves; it is true for a new page. The
// result is empty when the node or the map is missing, or when addPage yields nothing.
std::optional<BrowserViewModel::AddPageResult> BrowserViewModel::addVisitToPage(const Url& url, const Uuid& siteNodeId) {
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location || !mindmap_) {
        logLine("⚠️ Could not find SiteNode to add page: " + siteNodeId.toString());
        return std::nullopt;
    }
    // currentSiteNode keeps its own node value, so an edit to the map does not show in it. This
    // reads the node again by its position and does nothing when another node, or none, is on
    // screen.
    const auto refreshCurrent = [&] {
        if (!currentSiteNode.get() || currentSiteNode.get()->id != siteNodeId) return;
        if (auto fresh = mindmap_->getSiteNode(static_cast<long long>(location->branchIndex),
                                               static_cast<long long>(location->siteNodeIndex)))
            currentSiteNode.set(std::move(fresh));
    };
    if (const auto existing = location->siteNode.findPage(url)) {
        logLine("📝 Page already exists in SiteNode: " + url.absoluteString() + " (pageId: " + existing->id.toString() +
                ", hasWebView: " + (existing->boundWebViewId ? "yes" : "no") + ")");
        refreshCurrent();
        return AddPageResult{*existing, false};
    }
    std::optional<Page> added;
    // The position found above still holds here because nothing has added or removed topics or
    // nodes since. The result travels out through added, which is read as soon as the edit
    // returns.
    mindmap_->editBranch(location->branchIndex, [&](Branch& branch) {
        added = branch.siteNodes[location->siteNodeIndex].addPage(url, probe::displayName(url));
    });
    if (!added) {
        logLine("⚠️ addPage returned nil unexpectedly for URL: " + url.absoluteString());
        return std::nullopt;
    }
    refreshCurrent();
    logLine("📝 Added NEW page to SiteNode: " + url.absoluteString() + " (pageId: " + added->id.toString() + ")");
    // The summary is carried upwards by page analysis once it has read the page.
    mindmap_->sendChangeNotice();
    mindmap_->save();
    return AddPageResult{*added, true};
}

// The registry hands out the id and the navigation state store is given the same one, so both know
// the web view under a single key.
Uuid BrowserViewModel::registerInPool(const WebViewPtr& webView) {
    const Uuid id = webViewRegistry().registerWebView(webView);
    navStateStore().registerWebView(id);
    return id;
}

// Registration comes first because the map binds by the id it returns. Without a map the web view
// is still pooled, but no page is bound to it.
void BrowserViewModel::bindWebViewToPage(const WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId) {
    const Uuid id = registerInPool(webView);
    if (mindmap_) mindmap_->bindWebView(id, pageId, siteNodeId);
}

// Ends in one of two ways: the visit joins a box of the same site already under the origin, or a
// new node is made, in the origin's branch or in a new one. The returned page id is empty only
// when the visit could not be added to the existing box.
BrowserViewModel::ProbePageCreationResult BrowserViewModel::createSiteNodeFromProbe(const ProbeNavigationInfo& probe,
                                                                                   const Url& finalURL,
                                                                                   const WebViewPtr& webView) {
    const std::string title = probePageTitle(finalURL);
    const std::string finalHost = finalURL.effectiveHost();
    auto& registry = webViewRegistry();

    // A box of the same site made under the origin meanwhile takes the visit.
    if (probe.originSiteNodeId && probe.originBranchId) {
        if (const auto child = findChildPageByDomain(finalURL, *probe.originSiteNodeId, *probe.originBranchId)) {
            logLine("🔬 Race condition detected: child for " + probe::baseDomain(finalHost) +
                    " already exists, merging instead of creating duplicate");
            // Registered before the visit is tried, so the web view is in the pool even if no page
            // comes back. When one does, bindWebViewToPage goes through the registration again to
            // get the id it binds.
            registerInPool(webView);
            std::optional<Uuid> pageId;
            if (const auto visit = addVisitToPage(finalURL, child->id)) {
                pageId = visit->page.id;
                bindWebViewToPage(webView, visit->page.id, child->id);
            }
            registry.setSourceSiteNode(*webView, child->id);
            // A background load leaves the node on screen and the last viewed page as they were.
            if (!probe.isBackgroundLoad) {
                // child was found before the visit was added, so the node is read again to include
                // the page; child itself serves only if that lookup finds nothing.
                currentSiteNode.set(findSiteNodeById(child->id).value_or(*child));
                updateLastViewedPageForURL(finalURL, child->id);
            }
            return {child->id, *probe.originBranchId, pageId};
        }
    }

    const Uuid webViewId = registerInPool(webView);
    // The new node takes over the origin node's subtopic. It stays empty when there is no origin,
    // or when the origin's branch or node is not in the map.
    std::optional<Uuid> subtopicId;
    if (probe.originSiteNodeId && probe.originBranchId && mindmap_) {
        if (const auto index = mindmap_->branchIndex(*probe.originBranchId))
            for (const auto& node : mindmap_->branches()[*index].siteNodes)
                if (node.id == *probe.originSiteNodeId) {
                    subtopicId = node.subtopicId;
                    break;
                }
    }
    SiteNode node = makeProbeSiteNode(finalURL, title, probe, kLoadingName, probe.originSiteNodeId, subtopicId);
    // Both ids are taken from the local node before it is handed to the map. Every later step
    // reaches the stored node and page through them.
    const Uuid siteNodeId = node.id;
    const Uuid pageId = node.pages.front().id;

    Uuid branchId;
    // Without an origin branch the node opens a topic of its own under the placeholder name;
    // otherwise it joins the origin's topic.
    if (!probe.originBranchId) {
        branchId = mindmap_->createNewBranch(kLoadingName, node).id;
    } else {
        branchId = *probe.originBranchId;
        mindmap_->addSiteNodeToBranch(branchId, node);
    }
    // Notes what this search has created. The branch is noted only when it was made just above, so
    // the record never names a topic that was there before the search.
    if (probe.isNewSearch && newSearchRestore) {
        newSearchRestore->createdSiteNodeId = siteNodeId;
        if (!probe.originBranchId) newSearchRestore->createdBranchId = branchId;
    }
    // The binding names page and node by id, so it comes after the node has been added to the map.
    mindmap_->bindWebView(webViewId, pageId, siteNodeId);
    if (!probe.isBackgroundLoad) {
        // Read back from the map and not taken from the local node, which was handed over before
        // the web view was bound.
        currentSiteNode.set(findSiteNodeById(siteNodeId));
        // Despite its name, this field receives the id of the site node here, not that of the
        // page.
        scrollToPageId = siteNodeId;
        updateLastViewedPageForURL(finalURL, siteNodeId);
    }
    registry.setSourceSiteNode(*webView, siteNodeId);
    // Ties the web view to the node, branch and page just made. A URL without a host is stored
    // with no domain at all, not with an empty string.
    registry.setPendingNavigation(
        *webView, PendingNavigationInfo{siteNodeId, branchId,
                                        finalHost.empty() ? std::nullopt
                                                          : std::optional<std::string>(probe::baseDomain(finalHost)),
                                        probe.originSiteNodeId, pageId});
    mindmap_->save();
    logLine("🔬 Created SiteNode from probe (id: " + siteNodeId.toString() +
            ", webViewId: " + webViewId.toString() + ")");
    return {siteNodeId, branchId, pageId};
}

// Files the probe's page into a given branch. Unlike createSiteNodeFromProbe it looks for no
// existing box to merge with, gives the node no parent, and takes the subtopic from the probe
// instead of from an origin node.
BrowserViewModel::ProbePageCreationResult BrowserViewModel::createSiteNodeFromProbeInBranch(
    const ProbeNavigationInfo& probe, const Url& finalURL, const WebViewPtr& webView, const Uuid& branchId) {
    const std::string title = probePageTitle(finalURL);
    const std::string finalHost = finalURL.effectiveHost();
    const Uuid webViewId = registerInPool(webView);
    std::string topicName = kLoadingName;
    if (const auto index = mindmap_->branchIndex(branchId)) topicName = mindmap_->branches()[*index].name;
    SiteNode node = makeProbeSiteNode(finalURL, title, probe, topicName, std::nullopt, probe.targetSubtopicId);
    const Uuid siteNodeId = node.id;
    const Uuid pageId = node.pages.front().id;
    mindmap_->addSiteNodeToBranch(branchId, node);
    // Only the node is noted, since the branch existed before this search.
    if (probe.isNewSearch && newSearchRestore) newSearchRestore->createdSiteNodeId = siteNodeId;
    mindmap_->touchBranch(branchId);
    mindmap_->bindWebView(webViewId, pageId, siteNodeId);
    if (!probe.isBackgroundLoad) {
        currentSiteNode.set(findSiteNodeById(siteNodeId));
        scrollToPageId = siteNodeId;
        updateLastViewedPageForURL(finalURL, siteNodeId);
    }
    auto& registry = webViewRegistry();
    registry.setSourceSiteNode(*webView, siteNodeId);
    registry.setPendingNavigation(
        *webView, PendingNavigationInfo{siteNodeId, branchId,
                                        finalHost.empty() ? std::nullopt
                                                          : std::optional<std::string>(probe::baseDomain(finalHost)),
                                        std::nullopt, pageId});
    mindmap_->save();
    logLine("🔬 Created SiteNode in target branch (id: " + siteNodeId.toString() +
            ", branchId: " + branchId.toString() + ")");
    return {siteNodeId, branchId, pageId};
}

// Marks the page matching url as the node's last viewed one and stamps its visit time. Nothing
// changes when the node or map is missing, the sites differ, or no page matches, so callers may
// call it without checking first.
void BrowserViewModel::updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId) {
    const auto location = findSiteNodeByIdIncludingDeleted(siteNodeId);
    if (!location || !mindmap_) return;
    const SiteNode& node = location->siteNode;
    // A local file has no site to check; a page of the web must be on the node's own site.
    if (!url.isFileUrl()) {
        const std::string urlHost = url.effectiveHost();
        const std::string nodeHost = node.url().effectiveHost();
        // With either host empty there is no site to compare, so the update is dropped without a
        // log line.
        if (urlHost.empty() || nodeHost.empty()) return;
        const auto urlDomain = probe::baseDomain(urlHost);
        const auto nodeDomain = probe::baseDomain(nodeHost);
        if (urlDomain != nodeDomain) {
            logLine("⚠️ Skipping lastViewedPageId update - URL domain (" + urlDomain +
                    ") doesn't match SiteNode domain (" + nodeDomain + ")");
            return;
        }
    }
    const auto page = node.findPage(url);
    if (!page) {
        logLine("⚠️ Skipping lastViewedPageId update - URL doesn't match any page in SiteNode: " + url.absoluteString());
        return;
    }
    const Date now = Date::now();
    mindmap_->editBranch(location->branchIndex, [&](Branch& branch) {
        auto& edited = branch.siteNodes[location->siteNodeIndex];
        edited.lastViewedPageId = page->id;
        // lastViewedPageId comes from findPage above, while the visit time goes to the first live
        // page with the same page identity. The break keeps it to a single page.
        for (auto& candidate : edited.pages)
            if (candidate.isLive() && candidate.url.matchesForPageIdentity(url)) {
                candidate.lastVisitedAt = now;
                break;
            }
    });
    logLine("📍 Updated lastViewedPageId for SiteNode " + siteNodeId.toString() + ": page " + page->id.toString());
    // Copied after the edit, so the node on screen gets the new page id and visit time.
    const auto updated = mindmap_->branches()[location->branchIndex].siteNodes[location->siteNodeIndex];
    if (currentSiteNode.get() && currentSiteNode.get()->id == siteNodeId) currentSiteNode.set(updated);
    // The debounced save writes the row: a node filed moments ago may not have its
    // topic's row yet, so a single-row write could not land.
    mindmap_->save();
}

}  // namespace ombrel
