// Background web views that play media with no reason to keep playing are silenced: a
// page script pauses their media and keeps new playback paused, and the view is muted.
// WebKitGTK has no call that suspends a view's media, so the pause is the page's own
// and the mute covers what no script can pause.

#include "ViewModels/WebViews/LiveWebViews.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Webviews/PageScriptMessageRouter.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

namespace ombrel {

namespace {

// In the program's own script world: the page cannot see or reset the flag, and the
// guard pauses whatever the page starts while the view is silenced.
constexpr const char* kFreezeMediaScript = R"((function () {
  window.__ombrelFrozen = true;
  if (!window.__ombrelFreezeGuard) {
    window.__ombrelFreezeGuard = function (event) {
      if (!window.__ombrelFrozen) return;
      try { event.target.pause(); } catch (e) {}
    };
    document.addEventListener('play', window.__ombrelFreezeGuard, true);
  }
  document.querySelectorAll('video, audio').forEach(function (media) {
    if (!media.paused) { media.setAttribute('data-ombrel-frozen', '1'); media.pause(); }
  });
})();)";

// Only what the freeze paused plays again.
constexpr const char* kUnfreezeMediaScript = R"((function () {
  window.__ombrelFrozen = false;
  document.querySelectorAll('[data-ombrel-frozen="1"]').forEach(function (media) {
    media.removeAttribute('data-ombrel-frozen');
    try { var played = media.play(); if (played && played.catch) played.catch(function () {}); } catch (e) {}
  });
})();)";

}  // namespace

void LiveWebViews::watchBackgroundMedia() {
    activeEntryWatch_ = host_.webViewRegistry().activeEntryId.changed().connect(
        [this](const std::optional<Uuid>&) {
            platform::Scheduler::main().post(alive_.guard([this] {
                updateWebViewFreezeStates();
                screenWebViewChanged_.emit();
            }));
        });
    audioWatch_ = platform::NotificationCenter::defaultCenter().addObserver(
        AudioPlaybackService::siteNodePlayingChangedNotification,
        alive_.guard([this](const platform::Notification&) { updateWebViewFreezeStates(); }));
}

void LiveWebViews::updateWebViewFreezeStates() {
    auto& registry = host_.webViewRegistry();
    // Protected: each site node's current page, and every pin's own web view.
    std::set<Uuid> protectedIds;
    if (const auto* graph = contentsOf(host_.mindmap()))
        for (const auto& branch : graph->branches())
            for (const auto& node : branch.siteNodes) {
                if (node.lastViewedPageId)
                    for (const auto& page : node.activePages())
                        if (page.id == *node.lastViewedPageId && page.boundWebViewId)
                            protectedIds.insert(*page.boundWebViewId);
                for (const auto& page : node.pages)
                    if (page.pinnedAt && page.boundWebViewId) protectedIds.insert(*page.boundWebViewId);
            }
    const auto active = registry.activeEntryId.get();
    const auto& playing = AudioPlaybackService::shared().currentlyPlayingWebViewIds();
    // The views the user sees (a probe runs in the page viewer, outside the pool's
    // active entry) are never silenced.
    const auto shown = host_.visibleWebView();
    for (const auto& [id, view] : registry.allWebViews()) {
        if (!view) continue;
        if (id == active || protectedIds.count(id) || view == shown) {
            if (!frozenWebViewIds_.erase(id)) continue;
            if (mutedByFreeze_.erase(id)) view->setMuted(false);
            view->evaluateJavaScript(kUnfreezeMediaScript, PageScriptMessageRouter::kIsolatedWorld, {});
            continue;
        }
        if (!playing.count(id) || frozenWebViewIds_.count(id)) continue;
        frozenWebViewIds_.insert(id);
        if (!view->isMuted()) {
            view->setMuted(true);
            mutedByFreeze_.insert(id);
        }
        view->evaluateJavaScript(kFreezeMediaScript, PageScriptMessageRouter::kIsolatedWorld, {});
    }
    // Views gone from the pool are forgotten.
    std::erase_if(frozenWebViewIds_, [&registry](const Uuid& id) { return !registry.getWebView(id); });
    std::erase_if(mutedByFreeze_, [&registry](const Uuid& id) { return !registry.getWebView(id); });
}

}  // namespace ombrel
