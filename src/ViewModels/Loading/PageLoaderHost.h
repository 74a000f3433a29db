#pragma once

// What page loading reaches of the rest of the browser: the map, the web view pool and
// its navigation states, the published state of the page pane, and the parts that take
// a load further (the probes of the pages' own navigations and their settling, the
// page's capture and filing, the summary card, the link veil, the history). The view
// model is the program's host; tests hand the loader a small fake.

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModelPublished.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;

/// The published state of the page pane that loading reads and moves; it belongs to
/// the host, which outlives the loader.
struct PageLoaderViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads.
    Published<platform::WebViewPtr>& probeWebView;
    /// Why the last new search failed.
    Published<std::optional<std::string>>& newSearchProbeError;
    /// Whether the page pane shows a page loading.
    Published<bool>& isLoadingPage;
    /// The address and title the web view on screen shows now, while it serves that node.
    Published<std::optional<Url>>& activeLiveURL;
    Published<std::optional<std::string>>& activeLiveTitle;
    /// The page on show came from the page cache (its next finished load is not cached again).
    Published<bool>& isLoadingFromCache;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToPageId;
    /// What a failed new search rolls back.
    std::optional<NewSearchRestore>& newSearchRestore;
};

/// The calls page loading makes into the rest of the browser. Main thread only.
class PageLoaderHost {
public:
    virtual ~PageLoaderHost() = default;

    // ---- What loading works on -------------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// Switches to the map for an opening the program makes (its own page shows).
    virtual void switchToMapForProgrammaticOpen(std::int64_t mapId) = 0;

    // ---- The summary card and the veil -----------------------------------------------
    /// A new load takes the summary card of the page on show down.
    virtual void hideSummaryCard() = 0;
    /// A page finished loading on screen: the summary card of another page goes.
    virtual void hideSummaryCardOfOtherPage(const Url& url) = 0;
    /// A navigation committed or failed: the veil over the page pane lifts.
    virtual void clearLinkVeil() = 0;
    /// A navigation of the web view committed (a hot restore's still image may go).
    virtual void webViewCommitted(const platform::WebView& webView) = 0;

    // ---- Probes --------------------------------------------------------------------
    /// Starts a probe for a navigation the web view began by itself (a link, a form, a
    /// route); the navigation follow-ups start it.
    virtual void startProbeForNavigation(const platform::WebViewPtr& webView, const Url& url) = 0;
    /// Ends the settle task of the web view's probe, if one waits.
    virtual void cancelSettlement(const platform::WebView& webView) = 0;
    /// A single-page app moved to another route: its probe settles as a child page.
    virtual void startChildSettlement(const platform::WebViewPtr& webView) = 0;
    /// A load of the web view's probe finished: its settle task starts.
    virtual void settleFinishedLoad(const platform::WebViewPtr& webView) = 0;
    /// A form's chain of loads has come to a page.
    virtual void formChainFinished(const platform::WebView& webView) = 0;

    // ---- What follows a finished load of a bound page --------------------------------
    /// A page filed moments ago takes the title its web view reports (true when it did).
    virtual bool updatePendingPageTitle(const std::string& title, const platform::WebViewPtr& webView) = 0;
    /// The screenshot and the hero picture taken after a load.
    virtual platform::Task<void> captureLoadScreenshot(platform::WebViewPtr webView, Url url) = 0;
    virtual platform::Task<void> captureLoadHero(platform::WeakWebViewPtr webView, Url url) = 0;
    /// The loaded page's title goes on its record.
    virtual void updateExistingPageTitle(const Url& url, const std::string& title, const Uuid& siteNodeId,
                                         const Uuid& pageId) = 0;
    /// Reads the page's title, description and hero image into its record.
    virtual platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url,
                                                 std::optional<Uuid> siteNodeId) = 0;
    /// A page reloaded past the cache has its description summarised afresh.
    virtual platform::Task<void> refreshPageSummary(std::string html, Url url, Uuid siteNodeId, Uuid pageId) = 0;
    /// Records the visit in the map's navigation ledger.
    virtual void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) = 0;
};

}  // namespace ombrel
