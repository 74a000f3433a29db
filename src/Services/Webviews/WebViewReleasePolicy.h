#pragma once

// Which live web views to release when more are alive than the bound allows. Each
// live view holds a web process of its own (tens to hundreds of MB); a released view
// keeps its back/forward list, scroll position and snapshot in the page-state cache
// and comes back from them when shown again.

#include "Platform/Date.h"
#include "Platform/Uuid.h"

#include <cstddef>
#include <vector>

namespace ombrel::WebViewReleasePolicy {

/// One live web view as the policy sees it.
struct LiveWebView {
    Uuid id;
    Date lastAccessTime;
    bool isOnScreen = false;
    /// Bound to a pinned page, or on its way to becoming one.
    bool isLivePin = false;
    bool isPlayingAudio = false;
    /// The user typed into the page since it last loaded (a form may hold unsent text).
    bool hasTypedInput = false;
    /// A click or load still on its way to being filed (a probe, a pending filing).
    bool isFilingInProgress = false;
};

/// Whether the view may never be released.
bool isKept(const LiveWebView& view);

/// The views to release so that at most `limit` stay alive: views that may be
/// released, least recently used first (ties in the given order), as many as needed.
/// Fewer when too many are kept; none at or under the limit.
std::vector<Uuid> webViewsToRelease(const std::vector<LiveWebView>& views, std::size_t limit);

}  // namespace ombrel::WebViewReleasePolicy
