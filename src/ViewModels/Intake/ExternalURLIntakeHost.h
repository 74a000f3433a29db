#pragma once

// What the intake of addresses handed in from outside reaches of the rest of the
// browser: the map, the web view pool and its navigation states, the published state
// of the page pane, and the loading, filing and capture work that lives with the view
// model and its other parts. The view model is the program's host; tests hand the
// intake a small fake.

#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModelPublished.h"
#include "ViewModels/PageNamingText.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <cstdint>
#include <optional>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;
struct ProbeNavigationInfo;

/// The published state of the page pane that the intake reads and moves; it belongs
/// to the host, which outlives the intake.
struct ExternalURLIntakeViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads.
    Published<platform::WebViewPtr>& probeWebView;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToPageId;
    /// What a failed new search puts back (an address that never loaded goes on as one).
    std::optional<NewSearchRestore>& newSearchRestore;
};

/// The calls the intake makes into the rest of the browser. Main thread only.
class ExternalURLIntakeHost {
public:
    virtual ~ExternalURLIntakeHost() = default;

    // ---- What the intake works on ----------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// Switches to the map for an opening that shows its own page afterwards.
    virtual void switchToMapForProgrammaticOpen(std::int64_t mapId) = 0;

    // ---- What the window shows -------------------------------------------------------
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
    /// The loading indication ends.
    virtual void resetLoadingState() = 0;

    // ---- Loading ---------------------------------------------------------------------
    /// A pooled or new web view for the load, in the current map's session; none when
    /// none can be made.
    virtual platform::WebViewPtr webViewForLoad(const Url& url) = 0;
    /// Follows the web view's URL, title and loading state; idempotent.
    virtual void setupURLObservation(const platform::WebViewPtr& webView) = 0;
    /// Loads the address in the web view (a saved page from its own bytes).
    virtual void standardLoad(platform::WebView& webView, const Url& url) = 0;
    /// The address the web view last finished loading, as its observation saw it.
    virtual std::optional<Url> lastFinishedURL(const platform::WebView& webView) const = 0;
    /// Waits, unless the host closes first (then it returns at once).
    virtual platform::Task<void> pauseWhileOpen(double seconds) = 0;

    // ---- Filing ----------------------------------------------------------------------
    /// Pins a page of a site node and saves.
    virtual void pinPage(const Uuid& siteNodeId, const Uuid& pageId) = 0;
    /// Records a visit of the address in the site node.
    virtual std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId) = 0;
    /// Gives the web view its pool entry and binds it to the page.
    virtual void bindWebViewToPage(const platform::WebViewPtr& webView, const Uuid& pageId,
                                   const Uuid& siteNodeId) = 0;
    /// Files a probe's page as a new topic (or where the probe says).
    virtual ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const platform::WebViewPtr& webView) = 0;
    /// Makes the page of the address the site node's last viewed page.
    virtual void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId) = 0;
    /// Records the visit in the map's navigation ledger.
    virtual void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) = 0;

    // ---- What follows a filing -------------------------------------------------------
    /// Reads the loaded page's title and description into its record.
    virtual platform::Task<void> extractPageInfo(platform::WebViewPtr webView, Url url,
                                                 std::optional<Uuid> siteNodeId) = 0;
    /// Takes the pictures of a page just filed.
    virtual platform::Task<void> capturePromotedPage(platform::WebViewPtr webView, Url url) = 0;
    /// Names the topic a new page made, from what the page says of itself.
    virtual platform::Task<void> nameNewTopic(Uuid siteNodeId, Uuid branchId, Url url, PageNamingText page) = 0;
};

}  // namespace ombrel
