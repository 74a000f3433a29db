// Opening a site node from the map: a click on its card or on a row of the stack list,
// a hit of the in-map search, a startup tile, an agent's request (which goes where the
// user's click on the page would). In the present the node becomes current and its page
// shows; in the past the historical prompt offers it.

#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"
#include "App/Search/MindmapSearchState.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Startup/StartupTiles.h"

namespace ombrel::app {

using platform::logLine;

void BrowserWindowModel::openSiteNode(const SiteNode& node, const std::optional<Url>& page) {
    auto* graph = viewModel_.mindmap();
    if (!state_.isViewingPresent) {
        if (!graph) return;
        const auto topics = graph->branchesAt(state_.timelineDate);
        const Branch* branch = topic_lookups::topicHolding(topics, node.id);
        if (!branch) return;
        state_.historicalPromptPage = node;
        state_.historicalPromptBranch = *branch;
        // Bringing it back opens the page asked for, not the node's default one.
        state_.historicalPromptTargetPageURL = page;
        notify();
        return;
    }

    viewModel_.activation().noteUserVisit(node.id);
    if (state_.isShowingChatConsole) state_.isShowingChatConsole = false;
    if (state_.isShowingSettings) {
        state_.isShowingSettings = false;
        if (state_.troughWasOpenBeforeSettings && !state_.isPageTroughVisible) setPageTroughVisible(true);
        if (state_.chatWasOpenBeforeSettings && !state_.isChatPanelVisible) setChatPanelVisible(true);
    }
    const bool wasHidden = state_.isWebViewHidden;
    const Uuid targetId = graph ? graph->lowestVisibleAncestorId(node) : node.id;
    viewModel_.currentSiteNode = node;
    viewModel_.recomputePageFlow();
    const bool instant = viewModel_.activation().instantActivateIfCached(node, page);
    if (!wasHidden) state_.scrollToSiteNodeTrigger = targetId;
    notify();

    later(0, [this, wasHidden, targetId] {
        if (state_.isWebViewHidden) {
            state_.isOpeningFromClick = true;
            setWebViewHidden(false);
        }
        if (wasHidden) triggerScrollToSiteNode(targetId, 0.25);
        if (auto webView = viewModel_.webViewRegistry().getActiveWebView(); webView && environment_.focusWebView)
            environment_.focusWebView(*webView);
    });
    // After an instant switch the load only confirms the live page, a second later and
    // only while the user has not moved on.
    const double delay = !wasHidden && instant ? 1.0 : 0.0;
    later(delay, [this, node, page, delay] {
        const auto& current = viewModel_.currentSiteNode.get();
        if (delay > 0.0 && (!current || current->id != node.id)) return;
        viewModel_.activation().loadPageFromNode(node, page, true);
    });
}

void BrowserWindowModel::handleAgentOpenPage(const platform::Notification& n) {
    const auto id = uuidFrom(n.userInfo, "siteNodeId");
    if (!id) return;
    const auto node = viewModel_.findSiteNodeById(*id);
    if (!node) {
        tell("Can't open that page", "The page the agent asked for is no longer in the map.");
        return;
    }
    // The topic switch the agent's open makes leaves the agent chat as it is.
    suggestionCoordinator.chatResetSuppressedUntil = Date::now().addingSeconds(kAgentOpenChatResetPause);
    std::optional<Page> page;
    if (const auto pageId = uuidFrom(n.userInfo, "pageId"))
        for (const auto& candidate : node->activePages())
            if (candidate.id == *pageId) page = candidate;
    // A pinned page opens as a click on its tile does; any other as a click on its card.
    if (page && page->isPinned()) {
        handleStartupTileClick(page->id);
        return;
    }
    // A site node the timeline's date did not have yet can only be opened in the present.
    if (!state_.isViewingPresent)
        if (auto* graph = viewModel_.mindmap();
            graph && !topic_lookups::topicHolding(graph->branchesAt(state_.timelineDate), node->id))
            returnToPresent();
    openSiteNode(*node, page ? std::optional<Url>(page->url) : std::nullopt);
}

void BrowserWindowModel::handleStartupTileClick(const Uuid& pageId) {
    auto* graph = viewModel_.mindmap();
    if (!graph) return;
    if (!state_.isViewingPresent) {
        const auto at = topic_lookups::findSiteNodeHoldingPage(graph->branches(), pageId);
        if (!at) return;
        const SiteNode holder = topic_lookups::siteNodeAt(graph->branches(), *at);
        // Bringing the topic back opens the tile's own page, not the node's default one.
        openSiteNode(holder, holder.pages[*topic_lookups::pageIndex(holder, pageId)].url);
        return;
    }
    viewModel_.startupTiles().openStartupTile(pageId);
    const auto& current = viewModel_.currentSiteNode.get();
    if (!current) return;
    for (const auto& page : current->pages)
        if (page.id == pageId) {
            revealViewerForProgrammaticOpen(*current);
            return;
        }
}

void BrowserWindowModel::handleMindmapSearchResult(const search::MindmapSearchResult& result) {
    state_.restorePageViewerOnSearchDismiss = false;
    setMindmapSearching(false);
    if (!state_.isViewingPresent) returnToPresent();
    if (result.isDeleted) {
        handleDeletedSearchResult({result.siteNodeId, result.branchId, result.pageTitle, result.pageURL,
                                   result.lastVisitedAt});
        return;
    }
    // Only a live node opens: a closed one is never made current.
    const auto node = viewModel_.findSiteNodeById(result.siteNodeId);
    if (!node) {
        logLine("⚠️ Could not find SiteNode for search result");
        return;
    }
    if (auto* graph = viewModel_.mindmap()) graph->expandPathToSiteNode(node->id);
    handlePageClick(viewModel_.findSiteNodeById(node->id).value_or(*node));
}

}  // namespace ombrel::app
