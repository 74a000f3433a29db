/*
 * Picks the least recently used views to give up once more than `limit` are alive, passing over
 * those still in use. It only reads the list it is given and returns ids, so the release itself is
 * the caller's step.
 */
#include "Services/Webviews/WebViewReleasePolicy.h"

#include <algorithm>

namespace ombrel::WebViewReleasePolicy {

bool isKept(const LiveWebView& view) {
    return view.isOnScreen || view.isLivePin || view.isPlayingAudio || view.hasTypedInput || view.isFilingInProgress;
}

std::vector<Uuid> webViewsToRelease(const std::vector<LiveWebView>& views, std::size_t limit) {
    if (views.size() <= limit) return {};
    std::vector<const LiveWebView*> releasable;
    for (const auto& view : views)
        if (!isKept(view)) releasable.push_back(&view);
    std::stable_sort(releasable.begin(), releasable.end(), [](const LiveWebView* a, const LiveWebView* b) {
        return a->lastAccessTime.unixSeconds() < b->lastAccessTime.unixSeconds();
    });
    // Kept views count towards the total: with 10 views, 7 of them kept, and a limit of 6, the
    // excess is 4 but just the 3 releasable ids come back.
    const std::size_t excess = views.size() - limit;
    std::vector<Uuid> released;
    for (std::size_t i = 0; i < releasable.size() && i < excess; ++i) released.push_back(releasable[i]->id);
    return released;
}

}  // namespace ombrel::WebViewReleasePolicy
