#pragma once

// What moving the viewer through the history reaches of the rest of the browser: the
// map, the web view pool and its navigation states, the ledger's rows, the published
// state of the page on show and the page pane's web view and trough. The view model is
// the program's host; tests hand a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"
#include "Platform/Published.h"

#include <cstdint>
#include <optional>

namespace ombrel {

class NavigationLedger;

/// The published state of the page on show that the history navigator moves; it
/// belongs to the host, which outlives the navigator.
struct HistoryViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToSiteNodeId;
    /// The probe web view on screen; a step to a live web view takes it down.
    Published<platform::WebViewPtr>& probeWebView;
};

/// The calls the history navigator makes into the rest of the browser. Main thread only.
/// Besides the records, the ledger and the page pane.
class HistoryNavigatorHost : public BrowserRecordsHost {
public:
    // ---- What the navigator lives on -------------------------------------------------
    /// The navigation ledger in memory: every map's trail and cursor.
    virtual NavigationLedger& ledger() const = 0;
    /// The map on show.
    virtual std::int64_t currentMapId() const = 0;

    // ---- The page pane ---------------------------------------------------------------
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// The page trough follows the site node on show and the ledger's page.
    virtual void recomputePageFlow() = 0;
};

}  // namespace ombrel
