/*
 * Brings the pool back to its bound in three passes. It first describes the entries to
 * WebViewReleasePolicy as plain values, then lets the policy pick the ids to release, and finally
 * tears those down one by one. Nothing is destroyed while `entries_` is being walked, and the
 * owner's callback runs before each teardown.
 */
#include "Services/Webviews/WebViewRegistry.h"

#include "Platform/Log.h"
#include "Services/Webviews/WebViewReleasePolicy.h"

namespace ombrel {

using platform::logLine;

std::vector<Uuid> WebViewRegistry::releaseWebViewsOverLimit(const std::optional<Uuid>& alsoKeep) {
    if (liveWebViewLimit == 0 || entries_.size() <= liveWebViewLimit) return {};
    // With no callback set the pinned set is empty, and pins are then recognised by the entry's
    // own pin intent or pending pin alone.
    const auto pinned = livePinnedWebViewIds ? livePinnedWebViewIds() : std::unordered_set<Uuid>{};
    const auto active = activeEntryId.get();
    std::vector<WebViewReleasePolicy::LiveWebView> live;
    live.reserve(entries_.size());
    for (const auto& [id, e] : entries_) {
        WebViewReleasePolicy::LiveWebView v;
        v.id = id;
        v.lastAccessTime = e.lastAccessTime;
        // `alsoKeep` is passed to the policy as if it were on screen, so the policy needs no
        // separate rule for it.
        v.isOnScreen = (active && *active == id) || e.state == WebViewState::active || (alsoKeep && *alsoKeep == id);
        v.isLivePin = pinned.count(id) > 0 || e.isPinIntent || e.pendingPinPageId.has_value();
        v.isPlayingAudio = e.webView && e.webView->isPlayingAudio();
        v.hasTypedInput = e.webView && e.webView->hasTypedInput();
        // A probe still following its click (a settled probe's record, and the filing
        // note of an ordinary view, stay on after the page is filed).
        const bool probing = e.probeInfo && e.probeInfo->state == ProbeNavigationInfo::ProbeState::probing;
        v.isFilingInProgress = e.state == WebViewState::probe || probing;
        live.push_back(v);
    }
    const auto released = WebViewReleasePolicy::webViewsToRelease(live, liveWebViewLimit);
    // With a bound of 8, 12 live views and 3 released, 9 stay and the line is logged. One view can
    // count under several reasons, so the numbers may add up to more than 9.
    if (live.size() - released.size() > liveWebViewLimit) {
        int screen = 0, pins = 0, audio = 0, typed = 0, filing = 0;
        for (const auto& v : live) {
            screen += v.isOnScreen;
            pins += v.isLivePin;
            audio += v.isPlayingAudio;
            typed += v.hasTypedInput;
            filing += v.isFilingInProgress;
        }
        logLine("📦 " + std::to_string(live.size() - released.size()) + " live webviews stay past the bound of " +
                std::to_string(liveWebViewLimit) + " (on screen " + std::to_string(screen) + ", pinned " +
                std::to_string(pins) + ", playing audio " + std::to_string(audio) + ", typed into " +
                std::to_string(typed) + ", being filed " + std::to_string(filing) + ")");
    }
    for (const auto& id : released) {
        auto view = getWebView(id);
        if (!view) continue;
        if (willReleaseWebView) willReleaseWebView(id, view);
        // The owner's callback may have reached the pool again.
        if (!entries_.count(id)) continue;
        _destroyEntry(id);
        logLine("📦 🧹 Released webview " + id.toString() + " past the bound of " + std::to_string(liveWebViewLimit) +
                " live webviews");
    }
    // This is the policy's choice, so it still contains an id skipped above because its entry was
    // already gone.
    return released;
}

}  // namespace ombrel
