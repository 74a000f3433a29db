#pragma once

// What the pins reach of the rest of the browser: the map, the web view pool and its
// navigation states, the published state of the page on show, and the page loading
// and showing that lives with the view model. The view model is the program's host;
// tests hand the pins a small fake.

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModelPublished.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;

/// The published state of the page on show that the pins read and move; it belongs to
/// the host, which outlives the pins.
struct PinViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The address and title the web view on screen shows now, while it serves that node.
    Published<std::optional<Url>>& activeLiveURL;
    Published<std::optional<std::string>>& activeLiveTitle;
};

/// The calls the pins make into the rest of the browser. Main thread only.
class PinKeeperHost {
public:
    virtual ~PinKeeperHost() = default;

    // ---- What the pins live on -------------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The placeholder the page pane shows while no page web view exists.
    virtual platform::WebViewPtr fallbackWebView() const = 0;

    // ---- What the window shows -------------------------------------------------------
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;
    /// The pinned pages the page trough shows now, in pin order.
    virtual std::vector<Uuid> troughPinnedPageIds() const = 0;
    /// Background web views with no reason to play are silenced (after every pin change).
    virtual void updateWebViewFreezeStates() = 0;

    // ---- Showing and loading pages ---------------------------------------------------
    /// Records a user visit to the site node (raises its maturity).
    virtual void noteUserVisit(const Uuid& siteNodeId) = 0;
    /// Opens a page of the site node the ordinary way (`targetURL`, else its own choice).
    virtual void loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch) = 0;
    /// Shows a page of a site node the map holds.
    virtual void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) = 0;
    /// The web view on screen was switched to: its navigation state records the click.
    virtual void emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url, const Uuid& siteNodeId) = 0;
    /// An instant switch to a live web view is over: the loading indication ends.
    virtual void completeInstantSwitch() = 0;
    /// Loads the address in the web view (a saved page from its own bytes).
    virtual void standardLoad(platform::WebView& webView, const Url& url) = 0;
    /// Loads the page off-screen in a pooled web view bound to it.
    virtual void loadPageInBackground(const Page& page, const SiteNode& node) = 0;
    /// Records the visit in the map's navigation ledger.
    virtual void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId,
                                         bool lineageSpawn) = 0;

    // ---- Links opened in the background ----------------------------------------------
    /// Whether a page may open the address by itself (web pages only).
    virtual bool mayLoadWithoutTheUser(const Url& url) const = 0;
    /// A pooled or new web view for the load, in the current map's session; none when
    /// none can be made.
    virtual platform::WebViewPtr webViewForLoad(const Url& url) = 0;
    /// Follows the web view's URL, title and loading state; idempotent.
    virtual void setupURLObservation(const platform::WebViewPtr& webView) = 0;
    /// Gives the web view its pool entry (and navigation state) when it has none.
    virtual Uuid registerInPool(const platform::WebViewPtr& webView) = 0;

    // ---- A loaded pin's own account of itself ----------------------------------------
    /// Records the source of a page's hero image once.
    virtual void persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL,
                                     const platform::WebView& webView) = 0;
    /// The site node's summary climbs to its topic, and the topic's name is refined.
    virtual void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId) = 0;
};

}  // namespace ombrel
