#pragma once

// What switching the viewer to a known page reaches of the browser that is no part
// below it: the map, the web view pool and its navigation states, the page pane (its
// placeholder, its published state, its page trough). The view model is the program's
// host; tests hand the activator a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Platform/Published.h"
#include "ViewModels/PagePane/PagePaneHost.h"

#include <optional>
#include <string>

namespace ombrel {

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
    Published<std::optional<Uuid>>& scrollToSiteNodeId;
};

/// The calls activation makes into the rest of the browser: the records and the page
/// pane, no more. Main thread only.
class PageActivatorHost : public PagePaneHost {};

}  // namespace ombrel
