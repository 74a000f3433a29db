#pragma once

// What the navigation follow-ups reach of the rest of the browser: the map, the web
// view pool and its navigation states, the published state of the page on show, the
// observation of web views, the probe navigator's settling and filing, and the showing
// of pages. The view model is the program's host; tests hand the follow-ups a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModelPublished.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace ombrel {

class MindmapGraph;
class NavigationStateStore;
class WebViewRegistry;

/// The published state of the page on show that the follow-ups read and move; it
/// belongs to the host, which outlives the follow-ups.
struct FollowUpViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads.
    Published<platform::WebViewPtr>& probeWebView;
    /// Why the last new search failed.
    Published<std::optional<std::string>>& newSearchProbeError;
    /// What a failed new search rolls back (set when a page's navigation starts a new topic).
    std::optional<NewSearchRestore>& newSearchRestore;
};

/// The calls the navigation follow-ups make into the rest of the browser. Main thread only.
class NavigationFollowUpsHost {
public:
    virtual ~NavigationFollowUpsHost() = default;

    // ---- What the follow-ups work on -------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    /// The navigation states the web-view delegate reads the phases of loads from.
    virtual NavigationStateStore& navigationStates() const = 0;

    // ---- Web views and their observation ---------------------------------------------
    /// A pooled or new web view for the load, in the current map's session; none when
    /// none can be made.
    virtual platform::WebViewPtr webViewForLoad(const Url& url) = 0;
    /// Loads the address in the web view (a saved page from its own bytes).
    virtual void standardLoad(platform::WebView& webView, const Url& url) = 0;
    /// Follows the web view's URL, title and loading state; idempotent.
    virtual void setupURLObservation(const platform::WebViewPtr& webView) = 0;
    /// Stops following a web view that is being disposed of.
    virtual void stopObserving(const platform::WebView& webView) = 0;
    /// The address of the web view's last finished load, while it is followed.
    virtual std::optional<Url> lastFinishedURL(const platform::WebView& webView) const = 0;

    // ---- Probes ----------------------------------------------------------------------
    /// Starts (or keeps running) the timer that promotes long-running cross-site probes early.
    virtual void startEarlyPromotionTimer() = 0;
    /// Cancels the settle task of the web view's probe, if one runs.
    virtual void cancelSettlement(const platform::WebView& webView) = 0;
    /// Files the web view's settled probe and runs the work that follows a promotion
    /// (`current` is the address it shows).
    virtual void promoteSettledProbe(const platform::WebViewPtr& webView, const Url& current) = 0;
    /// Removes a site node an early promotion filed when nobody kept it.
    virtual void cleanUpTransientSiteNode(const Uuid& siteNodeId, const std::string& why) = 0;
    /// A new search's probe failed before it reached a page.
    virtual void newSearchProbeFailed(const platform::WebView& webView, const std::string& title) = 0;
    /// The loading indication follows the web views' loads again.
    virtual void refreshLoadingState() = 0;

    // ---- Showing pages ---------------------------------------------------------------
    /// Shows a page of a site node the map holds.
    virtual void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) = 0;
    /// Records a user visit to the site node (raises its maturity).
    virtual void noteUserVisit(const Uuid& siteNodeId) = 0;
    /// Before another page is shown in the site node: the page visible there is kept as
    /// a pin, so its web view survives.
    virtual void pinDisplacedVisiblePage(const Uuid& siteNodeId, const Url& incomingURL) = 0;

    // ---- Follow-ups other parts carry out --------------------------------------------
    /// Loads the link in the background as a pending pin of the site node on screen
    /// (`from`: the address of the page the click was made on).
    virtual void openURLInBackground(const Url& url, const std::optional<Url>& from) = 0;
    /// A background pin's load failed: the pin stays, cold.
    virtual void pendingPinLoadFailed(const platform::WebViewPtr& webView) = 0;
    /// A form in the web view's page was submitted.
    virtual void noteFormSubmitted(const platform::WebView& webView) = 0;
    /// A button of one of the program's summary documents was pressed.
    virtual void handleTopicSummaryAction(const nlohmann::json& body, platform::WebView& from) = 0;
    /// A button of an agent page's toolbar ("publish", "unpublish", "regenerate").
    virtual void handleAgentPageAction(const nlohmann::json& body, platform::WebView& from) = 0;
};

}  // namespace ombrel
