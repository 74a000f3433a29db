#pragma once

// What moving the viewer through the history reaches of the rest of the browser: the
// map, the web view pool and its navigation states, the ledger and its trail, the
// published state of the page on show, and the showing of pages that lives with the
// view model. The view model is the program's host; tests hand a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/BrowserViewModelPublished.h"

#include <cstdint>
#include <optional>

namespace ombrel {

class MindmapGraph;
class NavigationHistory;
class NavigationLedger;
class NavigationStateStore;
class WebViewRegistry;

/// The published state of the page on show that the history navigator moves; it
/// belongs to the host, which outlives the navigator.
struct HistoryViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToPageId;
    /// The probe web view on screen; a step to a live web view takes it down.
    Published<platform::WebViewPtr>& probeWebView;
};

/// The calls the history navigator makes into the rest of the browser. Main thread only.
class HistoryNavigatorHost {
public:
    virtual ~HistoryNavigatorHost() = default;

    // ---- What the navigator lives on -------------------------------------------------
    /// The map (none when it could not be loaded).
    virtual MindmapGraph* graph() const = 0;
    virtual WebViewRegistry& registry() const = 0;
    virtual NavigationStateStore& navigationStates() const = 0;
    /// The navigation ledger in memory: every map's trail and cursor.
    virtual NavigationLedger& ledger() const = 0;
    /// The map's navigation history: the trail around the ledger's cursor.
    virtual NavigationHistory& history() const = 0;
    /// The map on show.
    virtual std::int64_t currentMapId() const = 0;
    /// The graph's live copy of a site node (live node in a live topic, any map).
    virtual std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const = 0;

    // ---- Showing pages ---------------------------------------------------------------
    /// Shows a page of a site node the map holds.
    virtual void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) = 0;
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// The page trough follows the site node on show and the ledger's page.
    virtual void recomputePageFlow() = 0;

    // ---- The pins and the forward clips ----------------------------------------------
    /// Back from a web view without a list of its own that a pin opened: that pin shows
    /// again. False when no pin opened it.
    virtual bool stepBackToOpenerPin() = 0;
    /// Whether the forward arrow may step forward inside the web view's own list (a
    /// forward item the user left for another site node is not offered again).
    virtual bool nativeForwardAvailable(const platform::WebView& webView) = 0;
    /// The forward clips of web views the pool no longer holds are forgotten.
    virtual void dropForwardClipsOfGoneWebViews() = 0;
};

}  // namespace ombrel
