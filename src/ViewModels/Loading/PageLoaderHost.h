#pragma once

// What page loading reaches of the browser around it: the map, the web view pool and
// its navigation states, and the page pane (the web view it shows, the published state
// loading moves). The parts that take a load further hear of it through the loader's
// signals. The view model is the program's host; tests hand the loader a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"
#include "Platform/Published.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ombrel {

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
    Published<std::optional<Uuid>>& scrollToSiteNodeId;
    /// What a failed new search rolls back.
    std::optional<NewSearchRestore>& newSearchRestore;
};

/// The calls page loading makes into the rest of the browser. Main thread only.
/// Besides the records, the page pane.
class PageLoaderHost : public BrowserRecordsHost {
public:
    /// The web view shown in the page pane now (the probe, else the active one).
    virtual platform::WebViewPtr visibleWebView() const = 0;
    /// Something the page pane shows may differ now.
    virtual void announceChange() = 0;
};

}  // namespace ombrel
