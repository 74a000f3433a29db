// Taking pages and site nodes out of the viewer and the map: closing one page of a
// site node, closing the page on screen, opening a pinned page in its place, pruning a
// site node and closing its siblings. The view model does the destructive work; these
// actions choose what shows next and keep the map pane in step.

#include "App/BrowserWindowModel.h"

#include "Models/SiteNodeLookups.h"
#include "ViewModels/BrowserViewModel.h"
#include "Services/AutofillCoordinator.h"

#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

namespace ombrel::app {

void BrowserWindowModel::closePage(const Uuid& pageId, const SiteNode& siteNode) {
    const auto page = std::find_if(siteNode.pages.begin(), siteNode.pages.end(),
                                   [&](const Page& p) { return p.id == pageId; });
    if (page == siteNode.pages.end()) return;
    const bool isCurrent = siteNode.lastViewedPageId == pageId;

    // The last page closed its site node, whose closing chose what shows next; a page
    // other than the one on show leaves the viewer where it is.
    const auto updated = viewModel_.closing().removePageFromNode(siteNode, pageId);
    if (!updated || !isCurrent) return;
    std::optional<Url> next;
    if (const auto last = updated->lastViewedPage())
        next = last->url;
    else if (const auto recent = site_node_lookups::mostRecentlyVisitedPage(*updated))
        next = recent->url;
    if (!next) return;
    later(0, [this, url = *next, node = *updated] {
        viewModel_.activation().noteUserVisit(node.id);
        viewModel_.activation().activateExistingNode(url, node, std::nullopt);
    });
}

void BrowserWindowModel::closeCurrentPage() {
    const auto node = viewModel_.currentSiteNode.get();
    if (!node) return;

    std::optional<Url> onScreen = viewModel_.activeLiveURL.get();
    if (!onScreen)
        if (const auto last = node->lastViewedPage()) onScreen = last->url;
    if (!onScreen) {
        auto view = viewModel_.webViewRegistry().getActiveWebView();
        if (!view) view = viewModel_.fallbackWebView();
        if (view) onScreen = view->url();
    }

    std::vector<Page> pinned;
    for (const auto& page : node->activePages())
        if (page.pinnedAt) pinned.push_back(page);
    if (pinned.empty()) {
        handlePrune(*node, false);
        return;
    }
    if (onScreen) {
        for (const auto& page : pinned) {
            if (!page.url.matchesForPageIdentity(*onScreen)) continue;
            if (viewModel_.closing().removePageFromNode(*node, page.id))
                viewModel_.historyNavigator().navigateBack();
            return;
        }
    }
    // The page on screen is not pinned: the latest pin takes its place, and it stays in the map.
    const Page* latest = &pinned.front();
    for (const auto& page : pinned)
        if (page.pinnedAt.value_or(Date::fromUnixSeconds(-1e12)) > latest->pinnedAt.value_or(Date::fromUnixSeconds(-1e12))) latest = &page;
    activatePinnedPage(*latest, *node);
}

void BrowserWindowModel::activatePinnedPage(const Page& page, const SiteNode& siteNode) {
    // A pin whose own web view still shows it (or plays sound off screen) is switched to
    // at once; a cold one loads in the web view on screen, and only without one the
    // ordinary way.
    auto& pins = viewModel_.pins();
    if (pins.isLivePin(page) || (pins.isAudibleBoundPin(page) && !pins.boundWebViewIsActive(page)))
        pins.activateLivePin(page);
    else if (!pins.roamActiveWebViewToColdPin(page, siteNode.id))
        later(0, [this, page, siteNode] {
            viewModel_.activation().noteUserVisit(siteNode.id);
            viewModel_.activation().activateExistingNode(page.url, siteNode, page.id);
        });
    state_.scrollToSiteNodeTrigger = siteNode.id;
    notify();
    later(0.1, [this] {
        if (auto view = viewModel_.webViewRegistry().getActiveWebView(); view && environment_.focusWebView)
            environment_.focusWebView(*view);
    });
}

void BrowserWindowModel::handlePrune(const SiteNode& siteNode, bool includeSubtree) {
    AutofillCoordinator::shared().dismissAllAutofillUI();
    if (const auto parent = viewModel_.closing().closeSiteNode(siteNode, includeSubtree, true)) {
        later(0, [this, node = *parent] { viewModel_.activation().loadPageFromNode(node, std::nullopt, false); });
        state_.scrollToSiteNodeTrigger = parent->id;
        notify();
        return;
    }
    resetViewWhenNothingIsCurrent();
}

void BrowserWindowModel::handleCloseSiblings(const SiteNode& siteNode) {
    viewModel_.closing().closeSiblingNodes(siteNode);
    resetViewWhenNothingIsCurrent();
}

void BrowserWindowModel::resetViewWhenNothingIsCurrent() {
    if (viewModel_.currentSiteNode.get() || state_.isWebViewHidden) return;
    state_.shouldResetView = true;
    notify();
}

}  // namespace ombrel::app
