#pragma once

// What the navigation follow-ups reach of the browser around them: the map, the web
// view pool and its navigation states, and the published state of the page on show.
// The view model is the program's host; tests hand the follow-ups a small fake.

#include "Models/SiteNode.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"
#include "Platform/Published.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"

#include <optional>
#include <string>

namespace ombrel {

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

/// The calls the navigation follow-ups make into the rest of the browser: the records,
/// no more. Main thread only.
class NavigationFollowUpsHost : public BrowserRecordsHost {};

}  // namespace ombrel
