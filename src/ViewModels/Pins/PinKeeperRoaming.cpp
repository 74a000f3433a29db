// Roaming: the web view on screen is told to load another page of its site node
// instead of a new web view being made for it. And before another page is folded into
// a site node, the page visible there is kept as a pin so its web view survives.

#include "ViewModels/Pins/PinKeeper.h"

#include "Models/GraphContents.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Loading/PageLoader.h"

namespace ombrel {

using platform::logLine;

bool PinKeeper::roamActiveWebViewToColdPin(const Page& page, const Uuid& siteNodeId) {
    auto& registry = host_.registry();
    const auto active = registry.getActiveWebView();
    if (!active || active == host_.fallbackWebView()) return false;
    // Only a web view of that site node roams: one that belongs to a page of another
    // site node would show this page while its own site node says otherwise.
    if (const auto activeId = registry.getWebViewId(*active))
        if (const auto owner = liveNodeBinding(*activeId); owner && owner->id != siteNodeId) return false;
    // Its binding stays on the page it was bound to (its anchor): the web view is kept as
    // the pin of whatever it shows when it loses the screen.
    parts_.loader.standardLoad(*active, page.url);
    state_.activeLiveURL = page.url;
    state_.activeLiveTitle = page.title.empty() ? std::nullopt : std::optional<std::string>(page.title);
    parts_.history.push(page.url, siteNodeId, page.id, false);
    logLine("📌 Roaming the web view on screen to cold pin " + shortId(page.id) + " of SiteNode " +
            shortId(siteNodeId));
    return true;
}

void PinKeeper::pinDisplacedVisiblePage(const Uuid& siteNodeId, const Url& incomingURL) {
    const auto* graph = contentsOf(host_.graph());
    const auto node = site_node_lookups::findSiteNodeById(graph, siteNodeId);
    if (!node) return;
    const auto visible = node->lastViewedPage();
    if (!visible || visible->deletedAt) return;
    // Its web view, unless it already shows the incoming page, is kept as the live pin of
    // the page it shows.
    if (visible->boundWebViewId)
        if (const auto view = host_.registry().getWebView(*visible->boundWebViewId))
            if (!view->url().value_or(visible->url).matchesForPageIdentity(incomingURL))
                (void)freezeWebViewAsLivePin(view, siteNodeId);
    // The incoming page itself is not pinned; and the freeze may have pinned the visible
    // page already, where pinning it once more would unpin it.
    if (visible->url.matchesForPageIdentity(incomingURL) || isPagePinned(siteNodeId, visible->id)) return;
    togglePagePinned(siteNodeId, visible->id);
}

}  // namespace ombrel
