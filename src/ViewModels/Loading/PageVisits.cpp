// The records of the pages loaded: visits of site nodes, the site nodes settled probes
// become, the last viewed page of a node, and a web view's pool entry and binding.

#include "ViewModels/Loading/PageVisits.h"

#include "Models/Branch.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteDomain.h"
#include "Models/SiteNodeLookups.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Shared/ProbeDestination.h"

namespace ombrel {

using platform::logLine;

namespace {

/// The title of a probe's first page: a file's name, else the host, else "Page".
std::string probePageTitle(const Url& url) {
    if (url.isFileUrl()) return probe::displayName(url);
    const auto host = url.effectiveHost();
    return host.empty() ? std::string("Page") : host;
}

// Wraps exactly one page in a new node, so a caller can take pages.front() as the page of the
// probe. The two callers differ only in what they pass: a child or new topic gets the placeholder
// name and its origin as parent, a node for a chosen topic gets that topic's name and no parent.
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

// The state is a bundle of references, so this copy still writes to the host's own published
// values. Both the host and those values must outlive this object.
PageVisits::PageVisits(PageLoaderHost& host, PageLoaderViewState state) : host_(host), state_(state) {}

// Looks the node up once and then works by its branch and node index, so nothing may add, move or
// remove branches or nodes between the lookup and the edit. The flag in the result tells the
// caller whether the page is new.
std::optional<AddPageResult> PageVisits::addVisitToPage(const Url& url, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(graph, siteNodeId);
    if (!location) {
        logLine("⚠️ Could not find SiteNode to add page: " + siteNodeId.toString());
        return std::nullopt;
    }
    // Publishes the node as the graph holds it now, read again by index, but only when it is the
    // node on show. It has to run after the edit, or the pane would keep a node without the new
    // page.
    const auto refreshCurrent = [&] {
        if (!state_.currentSiteNode.get() || state_.currentSiteNode.get()->id != siteNodeId) return;
        if (auto fresh = graph->getSiteNode(static_cast<long long>(location->branchIndex),
                                            static_cast<long long>(location->siteNodeIndex)))
            state_.currentSiteNode.set(std::move(fresh));
    };
    // A known address adds nothing, so there is no notice and no save here. The visit time is not
    // moved either; updateLastViewedPageForURL does that.
    if (const auto existing = location->siteNode.findPage(url)) {
        refreshCurrent();
        return AddPageResult{*existing, false};
    }
    // Carries the new page out of the edit, and stays empty if the node refuses the address.
    std::optional<Page> added;
    graph->editBranch(location->branchIndex, [&](Branch& branch) {
        added = branch.siteNodes[location->siteNodeIndex].addPage(url, probe::displayName(url));
    });
    if (!added) {
        logLine("⚠️ addPage returned nil unexpectedly for URL: " + url.absoluteString());
        return std::nullopt;
    }
    // Published before the notice goes out, so whoever reacts to the notice already finds the new
    // page in currentSiteNode.
    refreshCurrent();
    // The summary is carried upwards by page analysis once it has read the page.
    graph->sendChangeNotice();
    graph->save();
    return AddPageResult{*added, true};
}

// Can be called repeatedly: a web view already in the pool keeps its id. The navigation state is
// asked for on each call, also for a web view that was pooled elsewhere.
Uuid PageVisits::ensureRegistered(const platform::WebViewPtr& webView) {
    auto& registry = host_.registry();
    auto id = registry.getWebViewId(*webView);
    if (!id) id = registry.registerWebView(webView);
    host_.navigationStates().registerWebView(*id);
    return *id;
}

// The web view gets its pool entry even when there is no graph to bind it in.
void PageVisits::bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId) {
    const Uuid id = ensureRegistered(webView);
    if (auto* graph = host_.graph()) graph->bindWebView(id, pageId, siteNodeId);
}

// Ends in one of three ways: the visit joins a child box that already exists, a new node goes into
// the origin's topic, or a new topic is made around the node. The first way returns early, and the
// other two share the steps from registering the web view to the save.
ProbePageCreationResult PageVisits::createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const platform::WebViewPtr& webView) {
    const std::string title = probePageTitle(finalURL);
    const std::string finalHost = finalURL.effectiveHost();
    auto& registry = host_.registry();
    auto* graph = host_.graph();
    const auto findLive = [graph](const Uuid& id) {
        return site_node_lookups::findSiteNodeById(graph, id);
    };

    // A box of the same site made under the origin meanwhile takes the visit.
    if (probe.originSiteNodeId && probe.originBranchId && graph) {
        // Example: two links to one site are opened from the same node. The first probe to settle
        // makes the box; the second finds it here and becomes a page in it.
        if (const auto child = site_node_lookups::findChildPageByDomain(*graph, finalURL, *probe.originSiteNodeId,
                                                                        *probe.originBranchId)) {
            logLine("🔬 Race condition detected: child for " + site_domain::baseDomain(finalHost) +
                    " already exists, merging instead of creating duplicate");
            ensureRegistered(webView);
            // Stays empty when the visit could not be added; the caller then gets the node and the
            // topic without a page, and the web view is left unbound.
            std::optional<Uuid> pageId;
            if (const auto visit = addVisitToPage(finalURL, child->id)) {
                pageId = visit->page.id;
                bindWebViewToPage(webView, visit->page.id, child->id);
            }
            registry.setSourceSiteNode(*webView, child->id);
            if (!probe.isBackgroundLoad) {
                // The node is put on show before its last viewed page is updated, because
                // updateLastViewedPageForURL republishes only the node already on show. A
                // background load skips both and leaves the pane as it is.
                state_.currentSiteNode.set(findLive(child->id).value_or(*child));
                updateLastViewedPageForURL(finalURL, child->id);
            }
            return {child->id, *probe.originBranchId, pageId};
        }
    }

    const Uuid webViewId = ensureRegistered(webView);
    // A child takes over the subtopic of its origin. It stays empty when the probe has no origin
    // or the origin is not found in its topic.
    std::optional<Uuid> subtopicId;
    if (probe.originSiteNodeId && probe.originBranchId && graph) {
        if (const auto index = graph->branchIndex(*probe.originBranchId))
            for (const auto& node : graph->branches()[*index].siteNodes)
                if (node.id == *probe.originSiteNodeId) {
                    subtopicId = node.subtopicId;
                    break;
                }
    }
    SiteNode node = makeProbeSiteNode(finalURL, title, probe, kPendingNameText, probe.originSiteNodeId, subtopicId);
    // Both ids are taken from the local node before the graph gets it; the steps below use them to
    // reach the stored one.
    const Uuid siteNodeId = node.id;
    const Uuid pageId = node.pages.front().id;

    Uuid branchId;
    // The origin's topic decides here, not the origin node: a probe with a topic but no origin
    // node becomes a node without parent in that topic.
    if (!probe.originBranchId) {
        branchId = graph->createNewBranch(kPendingNameText, node).id;
    } else {
        branchId = *probe.originBranchId;
        graph->addSiteNodeToBranch(branchId, node);
    }
    auto& restore = state_.newSearchRestore;
    // Notes what this search made. The topic is noted only when it was created just above, so one
    // that existed before is not recorded as the search's own.
    if (probe.isNewSearch && restore) {
        restore->createdSiteNodeId = siteNodeId;
        if (!probe.originBranchId) restore->createdBranchId = branchId;
    }
    // Comes after the node is added, since the ids name a page the graph did not hold until then.
    graph->bindWebView(webViewId, pageId, siteNodeId);
    if (!probe.isBackgroundLoad) {
        // Same order as for a merged visit: show the node first, then mark its page, so that the
        // marked node is the one published last.
        state_.currentSiteNode.set(findLive(siteNodeId));
        state_.scrollToSiteNodeId = siteNodeId;
        updateLastViewedPageForURL(finalURL, siteNodeId);
    }
    registry.setSourceSiteNode(*webView, siteNodeId);
    // An address without a host leaves the domain empty instead of handing an empty text to
    // baseDomain.
    registry.setPendingNavigation(
        *webView, PendingNavigationInfo{siteNodeId, branchId,
                                        finalHost.empty() ? std::nullopt
                                                          : std::optional(site_domain::baseDomain(finalHost)),
                                        probe.originSiteNodeId, pageId});
    // For a background load this is the only save asked for here; otherwise
    // updateLastViewedPageForURL has already asked for one.
    graph->save();
    logLine("🔬 Created SiteNode from probe (id: " + siteNodeId.toString() +
            ", webViewId: " + webViewId.toString() + ")");
    return {siteNodeId, branchId, pageId};
}

// Differs from createSiteNodeFromProbe in that the topic is given: no existing box is looked for,
// the node gets no parent, and the subtopic comes from the probe's target instead of an origin.
ProbePageCreationResult PageVisits::createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe,
                                                                    const Url& finalURL,
                                                                    const platform::WebViewPtr& webView,
                                                                    const Uuid& branchId) {
    const std::string title = probePageTitle(finalURL);
    const std::string finalHost = finalURL.effectiveHost();
    const Uuid webViewId = ensureRegistered(webView);
    auto* graph = host_.graph();
    std::string topicName = kPendingNameText;
    // The placeholder name stays when the graph has no topic with this id.
    if (const auto index = graph->branchIndex(branchId)) topicName = graph->branches()[*index].name;
    SiteNode node = makeProbeSiteNode(finalURL, title, probe, topicName, std::nullopt, probe.targetSubtopicId);
    const Uuid siteNodeId = node.id;
    const Uuid pageId = node.pages.front().id;
    graph->addSiteNodeToBranch(branchId, node);
    // Only the node is noted for a roll back, as the topic was there before the search.
    if (probe.isNewSearch && state_.newSearchRestore) state_.newSearchRestore->createdSiteNodeId = siteNodeId;
    graph->touchBranch(branchId);
    graph->bindWebView(webViewId, pageId, siteNodeId);
    if (!probe.isBackgroundLoad) {
        state_.currentSiteNode.set(site_node_lookups::findSiteNodeById(*graph, siteNodeId));
        state_.scrollToSiteNodeId = siteNodeId;
        updateLastViewedPageForURL(finalURL, siteNodeId);
    }
    auto& registry = host_.registry();
    registry.setSourceSiteNode(*webView, siteNodeId);
    registry.setPendingNavigation(
        *webView, PendingNavigationInfo{siteNodeId, branchId,
                                        finalHost.empty() ? std::nullopt
                                                          : std::optional(site_domain::baseDomain(finalHost)),
                                        std::nullopt, pageId});
    graph->save();
    logLine("🔬 Created SiteNode in target branch (id: " + siteNodeId.toString() +
            ", branchId: " + branchId.toString() + ")");
    return {siteNodeId, branchId, pageId};
}

// Passes a row of checks before it changes anything: the node exists, the address is on its site,
// and one of its pages matches. For instance, a redirect to a sign-in page on another site stops
// at the domain check and leaves the last viewed page alone.
void PageVisits::updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    const auto location = site_node_lookups::findSiteNodeByIdIncludingDeleted(graph, siteNodeId);
    if (!location) return;
    const SiteNode& node = location->siteNode;
    // A local file has no site to check; a page of the web must be on the node's own site.
    if (!url.isFileUrl()) {
        const std::string urlHost = url.effectiveHost();
        const std::string nodeHost = node.url().effectiveHost();
        // Without a host on either side the sites cannot be compared, so nothing is recorded.
        if (urlHost.empty() || nodeHost.empty()) return;
        const auto urlDomain = site_domain::baseDomain(urlHost);
        const auto nodeDomain = site_domain::baseDomain(nodeHost);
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
    graph->editBranch(location->branchIndex, [&](Branch& branch) {
        auto& edited = branch.siteNodes[location->siteNodeIndex];
        edited.lastViewedPageId = page->id;
        // Only the first live page matching the address gets the new visit time; a later page with
        // the same address keeps its own.
        for (auto& candidate : edited.pages)
            if (candidate.isLive() && candidate.url.matchesForPageIdentity(url)) {
                candidate.lastVisitedAt = now;
                break;
            }
    });
    // Read again by index, because the node found above dates from before the edit.
    const auto updated = graph->branches()[location->branchIndex].siteNodes[location->siteNodeIndex];
    if (state_.currentSiteNode.get() && state_.currentSiteNode.get()->id == siteNodeId) state_.currentSiteNode.set(updated);
    // The debounced save writes the row: a node filed moments ago may not have its
    // topic's row yet, so a single-row write could not land.
    graph->save();
}

// Unlike updateLastViewedPageForURL this checks neither site nor address and leaves the visit time
// alone; the caller vouches that the page belongs to the node. An unchanged id returns early and
// spares the write.
void PageVisits::setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return;
    const auto at = topic_lookups::findSiteNodeAt(graph->branches(), siteNodeId);
    if (!at || topic_lookups::siteNodeAt(graph->branches(), *at).lastViewedPageId == pageId) return;
    graph->editBranch(at->branch, [&](Branch& branch) { branch.siteNodes[at->node].lastViewedPageId = pageId; });
    // Fetched after the edit, so the row written holds the new page id.
    const auto& branches = graph->branches();
    graph->persistSiteNodeImmediately(topic_lookups::siteNodeAt(branches, *at), branches[at->branch].id);
}

// An address that is no page of the node changes nothing.
void PageVisits::updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) {
    auto* graph = host_.graph();
    if (!graph) return;
    if (const auto page = graph->findPage(url, siteNodeId)) setLastViewedPageId(page->id, siteNodeId);
}

}  // namespace ombrel
