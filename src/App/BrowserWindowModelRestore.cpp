/*
 * Brings sites of the past back into the present map and opens them. The historical prompt's
 * fields in state_ are the meeting point: a deleted search result fills them, and each prompt
 * action copies what it needs, clears them and then acts. Bringing a topic back goes through
 * resurrectBranch, which finds, restores or copies the node according to what has been deleted and
 * ends in loadSiteNodeAfterRestore. Page loads are put off through later(), after the switch to
 * the present and the showing of the viewer.
 */
#include "App/BrowserWindowModel.h"

#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Platform/Log.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"

#include <algorithm>

namespace ombrel::app {

using platform::logLine;

namespace {

/// The first live site node of `branch` holding a live page on the host and path of
/// `historical`'s address (scheme, query and fragment play no part).
std::optional<SiteNode> matchingSiteNode(const Branch& branch, const SiteNode& historical) {
    // Nodes are compared by address because a node brought back can have another id than the
    // historical one.
    const Url wanted = historical.url();
    const auto host = wanted.host();
    const auto path = wanted.path();
    for (const auto& node : branch.siteNodes) {
        if (node.deletedAt) continue;
        for (const auto& page : node.pages)
            if (!page.deletedAt && page.url.host() == host && page.url.path() == path) return node;
    }
    return std::nullopt;
}

}  // namespace

void BrowserWindowModel::bringBackTopicAction() {
    // These are copies, not references: the resets below would otherwise empty them before
    // resurrectBranch reads them.
    const auto target = state_.historicalPromptTargetPageURL;
    const auto page = state_.historicalPromptPage;
    const auto branch = state_.historicalPromptBranch;
    state_.historicalPromptPage.reset();
    state_.historicalPromptBranch.reset();
    state_.historicalPromptTargetPageURL.reset();
    notify();
    if (page && branch) resurrectBranch(*branch, *page, target);
}

// The target page is cleared unread: the new topic starts from the node's own address, even if the
// click named another page.
void BrowserWindowModel::newTopicFromHistoricalPageAction() {
    const auto page = state_.historicalPromptPage;
    state_.historicalPromptPage.reset();
    state_.historicalPromptBranch.reset();
    state_.historicalPromptTargetPageURL.reset();
    notify();
    if (page) startNewTopicFromHistoricalPage(*page);
}

// Clears the prompt alone; the timeline stays on the date it shows.
void BrowserWindowModel::dismissHistoricalPromptAction() {
    state_.historicalPromptPage.reset();
    state_.historicalPromptBranch.reset();
    state_.historicalPromptTargetPageURL.reset();
    notify();
}

// There are three cases. If the topic is not deleted, the node is loaded, after a restore if it
// was pruned. If the topic is deleted and has no live version, it is rebuilt as of the viewed
// date. If a live version exists already, that one is reused and the node is copied into it when
// missing.
void BrowserWindowModel::resurrectBranch(const Branch& branch, const SiteNode& clickedPage,
                                  const std::optional<Url>& targetPageURL) {
    auto* graph = viewModel_.mindmap();
    if (!graph) {
        returnToPresent();
        return;
    }
    const auto& all = graph->branches();
    // The graph is asked, not the `branch` passed in, which is a copy from the past. A topic the
    // graph does not hold at all counts as not deleted.
    const bool deletedTopic = std::any_of(all.begin(), all.end(), [&](const Branch& b) {
        return b.id == branch.id && b.deletedAt.has_value();
    });
    // Noted before the steps below can show the viewer, since it decides whether the scroll has to
    // wait.
    const bool wasHidden = state_.isWebViewHidden;
    auto load = [&](const SiteNode& node) {
        // The node brought back is a copy: its pages show again as they were left.
        if (node.id != clickedPage.id) viewModel_.liveWebViews().carryPageStatesToCopy(clickedPage, node);
        loadSiteNodeAfterRestore(node, wasHidden, targetPageURL);
    };

    if (!deletedTopic) {
        const bool deleted = graph->isSiteNodeDeleted(clickedPage.id);
        returnToPresent();
        if (!deleted) return load(clickedPage);
        // The restore answers with an id, and the node is read again from the graph under it,
        // because clickedPage is still the historical copy.
        const auto restoredId = graph->restorePrunedSiteNode(clickedPage.id, branch.id);
        if (!restoredId) return;
        if (const auto b = graph->branchIndex(branch.id))
            if (const auto n = topic_lookups::siteNodeIndex(graph->branches()[*b], *restoredId))
                return load(graph->branches()[*b].siteNodes[*n]);
        return;
    }

    // The topic was closed; the date the map shows is the one the user brings it back from.
    const Date viewedDate = state_.timelineDate;
    // Looked up first so that bringing back the same topic twice reuses the live version instead
    // of making a second one.
    auto live = graph->findCurrentLiveVersion(branch.id);
    if (!live) {
        // Only the site nodes the topic had on the viewed date go into the rebuilt one.
        const auto pages = branch.siteNodesAt(viewedDate);
        graph->resurrectBranch(branch, pages, viewedDate);
        returnToPresent();
        live = graph->findCurrentLiveVersion(branch.id);
        if (!live) return;
        // Without a match the topic is still back in the map, but no page is opened.
        if (const auto node = matchingSiteNode(*live, clickedPage)) load(*node);
        return;
    }
    returnToPresent();
    graph->touchBranch(live->id);
    // Read again after touchBranch so that the match sees the topic as it now stands; if that
    // finds nothing, the earlier result is kept.
    if (const auto refreshed = graph->findCurrentLiveVersion(branch.id)) live = refreshed;
    if (const auto node = matchingSiteNode(*live, clickedPage)) {
        logLine("🔍 Found matching siteNode in resurrection, loading it");
        return load(*node);
    }
    logLine("🔍 SiteNode/page not in resurrection, copying from historical branch");
    // The copy holds the pages as they stood on the date the user was looking at.
    const auto newId = graph->copySiteNodeToBranch(clickedPage, live->id, viewedDate);
    // If the copy fails the user is left in the present with nothing loaded.
    if (!newId) return;
    if (const auto node = graph->findSiteNode(*newId)) load(*node);
}

void BrowserWindowModel::startNewTopicFromHistoricalPage(const SiteNode& page) {
    returnToPresent();
    // The address is taken as text now, since `page` is a reference and may be gone when the load
    // runs.
    later(0, [this, url = page.url().absoluteString()] { viewModel_.loader().loadURL(url, true); });
}

void BrowserWindowModel::handleDeletedSearchResult(const DeletedSearchResult& result) {
    logLine("🔍 Going back in time for a deleted search result");
    // The timeline moves before the lookups, so if the topic or node is not found the map stays at
    // that date without a prompt.
    setViewingPresent(false, result.lastVisitedAt);
    auto* graph = viewModel_.mindmap();
    if (!graph) return;
    const auto branches = graph->branchesAt(result.lastVisitedAt);
    const auto branch = std::find_if(branches.begin(), branches.end(),
                                     [&](const Branch& b) { return b.id == result.branchId; });
    if (branch == branches.end()) {
        logLine("⚠️ Branch not found in historical state");
        return;
    }
    const auto node = std::find_if(branch->siteNodes.begin(), branch->siteNodes.end(),
                                   [&](const SiteNode& n) { return n.id == result.siteNodeId; });
    if (node == branch->siteNodes.end()) {
        logLine("⚠️ SiteNode not found in historical state");
        return;
    }
    // Fills the same three fields as a click on a past node does, so bringBackTopicAction can
    // finish the job and open the page that was found.
    state_.historicalPromptPage = *node;
    state_.historicalPromptBranch = *branch;
    state_.historicalPromptTargetPageURL = result.pageURL;
    notify();
}

// The earlier visibility comes in as a parameter because the viewer may already be showing by now,
// and reading it here would lose the scroll delay.
void BrowserWindowModel::loadSiteNodeAfterRestore(const SiteNode& node, bool wasWebViewHidden,
                                           const std::optional<Url>& targetPageURL) {
    if (state_.isWebViewHidden) {
        state_.isOpeningFromClick = true;
        setWebViewHidden(false);
    }
    later(0, [this, node, targetPageURL] {
        // The target page when the click named one, else the page the node shows.
        std::optional<Page> page;
        if (targetPageURL)
            for (const auto& candidate : node.activePages())
                if (candidate.url == *targetPageURL) page = candidate;
        // Say A and B are open and B was viewed last: target A opens A, and no target opens B. A
        // target closed since also gives B. The bare target address is used only when the node
        // offers no page at all.
        if (!page) page = node.lastViewedPage();
        if (!page && !node.activePages().empty()) page = node.activePages().front();
        if (page)
            viewModel_.activation().activateExistingNode(page->url, node, page->id);
        else if (targetPageURL)
            viewModel_.activation().activateExistingNode(*targetPageURL, node, std::nullopt);
    });
    // A viewer that has just appeared gets a quarter second before the map scrolls; otherwise no
    // delay is passed.
    triggerScrollToSiteNode(node.id, wasWebViewHidden ? std::optional<double>(0.25) : std::nullopt);
}

// Only reveals and scrolls; the page itself was opened by the caller. Leaving settings brings back
// the trough and chat that were open before.
void BrowserWindowModel::revealViewerForProgrammaticOpen(const SiteNode& node) {
    if (state_.isShowingChatConsole) state_.isShowingChatConsole = false;
    if (state_.isShowingSettings) {
        state_.isShowingSettings = false;
        if (state_.troughWasOpenBeforeSettings && !state_.isPageTroughVisible) setPageTroughVisible(true);
        if (state_.chatWasOpenBeforeSettings && !state_.isChatPanelVisible) state_.isChatPanelVisible = true;
    }
    const bool wasHidden = state_.isWebViewHidden;
    auto* graph = viewModel_.mindmap();
    // The scroll target can be an ancestor of the node, for when the node itself is not visible in
    // the map.
    const Uuid target = graph ? graph->lowestVisibleAncestorId(node) : node.id;
    notify();
    later(0, [this, wasHidden, target] {
        if (state_.isWebViewHidden) {
            state_.isOpeningFromClick = true;
            setWebViewHidden(false);
        }
        triggerScrollToSiteNode(target, wasHidden ? std::optional<double>(0.25) : std::nullopt);
        if (auto webView = viewModel_.webViewRegistry().getActiveWebView(); webView && environment_.focusWebView)
            environment_.focusWebView(*webView);
    });
}

}  // namespace ombrel::app
