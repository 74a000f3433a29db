// A navigation a browsing web view begins by itself (a link, a form, a redirect, a
// single-page app's route) runs under a probe that files it when it settles.

#include "ViewModels/BrowserViewModel.h"

#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/ProbeDestination.h"

namespace ombrel {

void BrowserViewModel::startProbeForNavigation(const WebViewPtr& webView, const Url& url) {
    auto& registry = webViewRegistry();
    const Uuid webViewId = registry.registerWebView(webView);
    // A pin warming in the background is already its page's: its load files nothing.
    if (registry.isWarmingPin(webViewId)) return;
    probes_->startEarlyPromotionTimer();
    ProbeNavigationInfo info;
    info.initialClickURL = url;
    info.redirectChain = {url};
    info.startTime = Date::now();
    // A link opened in the background is filed when it settles, off screen.
    const bool background = registry.isBackgroundLoad(*webView);
    info.isBackgroundLoad = background;
    info.isPinIntent = registry.isPinIntent(*webView);
    // A navigation continues from the site node the web view shows; without one it
    // starts a topic of its own.
    std::optional<Uuid> origin = registry.getSourceSiteNode(*webView);
    if (origin && !findSiteNodeById(*origin)) origin.reset();
    if (!origin && currentSiteNode.get() && registry.getActiveWebView() == webView) origin = currentSiteNode.get()->id;
    const auto branch = origin ? findBranchContaining(*origin) : std::nullopt;
    const auto clicked = loader_->takeClickSource(*webView);
    if (origin && branch) {
        info.originSiteNodeId = origin;
        info.originBranchId = branch->id;
        const Url from = clicked.clickedFrom       ? *clicked.clickedFrom
                         : clicked.lastFinishedURL ? *clicked.lastFinishedURL
                                                   : findSiteNodeById(*origin)->url();
        info.clickedFromHost = from.effectiveHost();
    } else {
        info.isNewSearch = true;
        if (const auto term = probe::extractSearchTerm(url); term && probe::isSearchResultsPage(url))
            info.originSearchQuery = term;
        if (!background) {
            newSearchRestore = NewSearchRestore{};
            if (currentSiteNode.get()) newSearchRestore->priorSiteNodeId = currentSiteNode.get()->id;
        }
    }
    info.spawnedByPageGesture = takeGestureSpawn(*webView);
    registry.startProbe(*webView, info);
    // A background load never takes the page viewer.
    if (background) return;
    probeWebView = webView;
    newSearchProbeError = std::nullopt;
}

}  // namespace ombrel
