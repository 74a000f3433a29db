#pragma once

// What switching the viewer to a known page reaches of the rest of the browser: the
// map, the web view pool and its navigation states, the published state of the page
// pane, the load path and loading indication (the page loader's), the records of the
// pages loaded and the hot restore of a page put on screen. The view model is the
// program's host; tests hand the activator a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/BrowserViewModelPublished.h"

#include <optional>
#include <string>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;

/// The published state of the page pane that activation reads and moves; it belongs to
/// the host, which outlives the activator.
struct PageActivatorViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads; opening a known page takes it down.
    Published<platform::WebViewPtr>& probeWebView;
    /// The address and title the web view on screen shows now, while it serves that node.
    Published<std::optional<Url>>& activeLiveURL;
    Published<std::optional<std::string>>& activeLiveTitle;
    /// Whether the page on show came, or is coming, from the page cache.
    Published<bool>& isLoadingFromCache;
    Published<bool>& isViewingFromCache;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToPageId;
};

/// The calls activation makes into the rest of the browser. Main thread only.
class PageActivatorHost {
public:
    virtual ~PageActivatorHost() = default;

    // ---- What activation works on ----------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The placeholder the page pane shows while no page web view exists.
    virtual platform::WebViewPtr fallbackWebView() const = 0;
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// The page trough follows the site node on show.
    virtual void recomputePageFlow() = 0;

    // ---- Loading (the page loader) ---------------------------------------------------
    /// The page pane shows a load from now on.
    virtual void beginLoading() = 0;
    /// The loading indication ends.
    virtual void resetLoadingState() = 0;
    /// Ends the loading indication when the web view on screen neither loads nor navigates.
    virtual void refreshLoadingState() = 0;
    /// A pooled or new web view for the load, in the current map's session.
    virtual WebViewRegistry::CreatedWebView webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId) = 0;
    /// Loads the address in the web view (a saved page from its own bytes).
    virtual void standardLoad(platform::WebView& webView, const Url& url) = 0;
    /// The page viewer's live address and title follow the web view on screen.
    virtual void refreshActiveLive(const platform::WebViewPtr& webView) = 0;
    /// The page viewer's title follows the web view's address and title from now on
    /// (the view held weakly, its loads starting no probe).
    virtual void followLiveTitle(const platform::WebViewPtr& webView) = 0;

    // ---- The records of the pages ----------------------------------------------------
    /// Gives the web view its pool entry (and navigation state) when it has none; its id.
    virtual Uuid ensureRegistered(const platform::WebViewPtr& webView) = 0;
    /// Makes the page the site node's last viewed one (written at once).
    virtual void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) = 0;
    /// The same for the node's page at `url`, when it has one.
    virtual void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) = 0;

    // ---- What covers a page put on screen --------------------------------------------
    /// Puts a new web view's page back from its saved state (true when it did).
    virtual bool hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node) = 0;
};

}  // namespace ombrel
