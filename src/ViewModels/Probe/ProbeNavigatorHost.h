#pragma once

// What probe navigation reaches of the browser around it: the map, the web view pool
// and its navigation states, the published state the page pane shows and the analysis
// of a page new to the map. The view model is the
// program's host; tests hand the navigator a small fake.

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/PendingPinOutcome.h"
#include "ViewModels/Shared/BrowserRecordsHost.h"
#include "Platform/Published.h"

#include <optional>
#include <set>
#include <string>

namespace ombrel {

struct ProbeNavigationInfo;

/// Posted with {"title", "message"} when a page the user asked for never loaded.
inline constexpr const char* kPageLoadFailedNotificationName = "PageLoadFailed";

/// A visit recorded in a site node.
struct AddPageResult {
    Page page;
    bool isNewPage = false;
};

/// The site node a probe's page went into.
struct ProbePageCreationResult {
    Uuid siteNodeId;
    Uuid branchId;
    std::optional<Uuid> pageId;
};

/// Where destination resolution filed a probe's page.
struct ProbeDestinationResult {
    Uuid siteNodeId;
    Uuid branchId;
    std::optional<Uuid> pageId;
    bool addedNewPage = false;
    bool probeWebViewDisposed = false;
};

/// What promotion filed, for the follow-up work of its caller.
struct ProbePromotionResult {
    Uuid siteNodeId;
    Uuid branchId;
    bool addedNewPage = false;
    bool sameDomainInPlace = false;
    std::optional<Uuid> pinCapturePageId;
};

/// What a failed new search rolls back.
struct NewSearchRestore {
    std::optional<Uuid> priorSiteNodeId;
    std::optional<Uuid> targetBranchId;
    std::optional<Uuid> targetSubtopicId;
    std::optional<std::string> typedQuery;
    std::optional<Uuid> createdSiteNodeId;
    std::optional<Uuid> createdBranchId;
};

/// The topic, subtopic and text of a new search that failed, for the search modal
/// to open with again; set by the roll-back, taken by the root view.
struct BeginModalRestore {
    std::optional<Uuid> branchId;
    std::optional<Uuid> subtopicId;
    std::optional<std::string> query;
    bool operator==(const BeginModalRestore&) const = default;
};

/// The published state probe navigation reads and moves; it belongs to the host,
/// which outlives the navigator.
struct ProbeViewState {
    /// The site node on show.
    Published<std::optional<SiteNode>>& currentSiteNode;
    /// The probe web view the page pane shows while it loads.
    Published<platform::WebViewPtr>& probeWebView;
    /// Why the last new search failed.
    Published<std::optional<std::string>>& newSearchProbeError;
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>>& scrollToSiteNodeId;
    /// Pages pinned in the background whose pin is not settled yet.
    const Published<std::set<Uuid>>& pendingPinPageIds;
    std::optional<NewSearchRestore>& newSearchRestore;
    std::optional<BeginModalRestore>& beginModalRestore;
};

/// The calls probe navigation makes into the rest of the browser. Main thread only.
/// Besides the records, the clock of the window's life.
class ProbeNavigatorHost : public BrowserRecordsHost {
public:
    /// Waits, unless the host closes first (then it returns at once).
    virtual platform::Task<void> pauseWhileOpen(double seconds) = 0;
};

}  // namespace ombrel
