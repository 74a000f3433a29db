#pragma once

#include "Platform/Date.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewState.h"

#include <optional>
#include <string>
#include <vector>

namespace ombrel {

/// What is known of one navigation probe: a provisional web view that follows a
/// click through its redirects until the page settles. Only `redirectChain`,
/// `state` and `earlyPromoted` change after creation.
struct ProbeNavigationInfo {
    enum class ProbeState { probing, settled };

    std::optional<Uuid> originSiteNodeId;  // none for a new search
    std::optional<Uuid> originBranchId;
    std::optional<std::string> clickedFromHost;
    Url initialClickURL;
    std::vector<Url> redirectChain;
    ProbeState state = ProbeState::probing;
    bool isExternalURLProbe = false;
    bool isNewSearch = false;
    std::optional<std::string> originSearchQuery;
    bool isBackgroundLoad = false;
    bool isPinIntent = false;
    std::optional<Uuid> targetBranchId;
    std::optional<Uuid> targetSubtopicId;
    bool isAutoRedirect = false;
    Date startTime;
    /// When the engine began the load (its web process under way): a new search's
    /// time-out counts from here, not from the click, so a machine slow to start a web
    /// process is not taken for a site that does not answer.
    std::optional<Date> loadStartTime;
    bool earlyPromoted = false;
    bool beginSearchHere = false;
    std::optional<Uuid> freezeOriginWebViewId;
    bool spawnedByPageGesture = false;
};

/// Where the next finished page of a web view is to be filed in the map.
struct PendingNavigationInfo {
    Uuid siteNodeId;
    Uuid branchId;
    std::optional<std::string> baseDomain;
    std::optional<Uuid> parentId;
    std::optional<Uuid> pageId;
};

/// One pooled web view. Its `id` is the web view's identity everywhere in the program.
struct WebViewEntry {
    Uuid id;
    platform::WebViewPtr webView;  // the pool owns the view until the entry is destroyed
    WebViewState state = WebViewState::loading;
    std::optional<ProbeNavigationInfo> probeInfo;
    std::optional<PendingNavigationInfo> pendingNavigation;
    std::optional<Uuid> sourceSiteNodeId;
    std::optional<std::string> cacheKey;
    Date lastAccessTime;
    bool isBackgroundLoad = false;
    bool isWarmingPin = false;
    std::optional<Uuid> openerPinPageId;
    bool userHasClicked = false;
    bool isPinIntent = false;
    std::optional<Uuid> pendingPinPageId;
};

}  // namespace ombrel
