// Hot restore: a live page's back/forward state and a still image of it are saved, and
// a new web view of the page is put back from them instead of loading it again.

#include "ViewModels/WebViews/LiveWebViews.h"

#include "Models/Branch.h"
#include "Models/GraphContents.h"
#include "Models/SiteNodeLookups.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

namespace ombrel {

using platform::logLine;

namespace {

/// How long a restored view may go without committing before its preview goes anyway.
constexpr double kHotRestoreWatchdogSeconds = 2.0;

}  // namespace

void LiveWebViews::captureStateForHotRestore(const Uuid& pageId, const platform::WebViewPtr& webView) {
    const auto* graph = contentsOf(host_.mindmap());
    const auto found = graph ? site_node_lookups::findPageWithSiteNode(*graph, pageId) : std::nullopt;
    if (!found) {
        logLine("📸 Hot-restore: skip capture for " + shortId(pageId) + " — page not found");
        return;
    }
    const auto current = webView->url();
    if (current && !found->first.url.matchesForPageIdentity(*current)) {
        logLine("📸 Hot-restore: skip capture for " + shortId(pageId) + " — URL mismatch (page=" +
                found->first.url.redactedForLog() + " webview=" + current->redactedForLog() + ")");
        return;
    }
    auto state = webView->sessionState();
    auto& captures = pageCaptures_[pageId];
    const std::uint64_t serial = captures.newest = ++captureCount_;
    // The state is saved now: a snapshot may never finish when the window is going away
    // (the window closed, then the program ended).
    PageStateCache::shared().save(pageId, state, nullptr);
    // A call's frames are never written to disk: its page comes back without a picture.
    if (!webView->host() || (current && current->isLiveVideoPage())) return;
    webView->takeSnapshot([weak = alive_.token(), this, pageId, state, serial](std::shared_ptr<platform::WebViewImage> image) {
        if (weak.expired()) return;
        // A later capture of the page has saved a newer state: this image is of an older one.
        if (const auto found = pageCaptures_.find(pageId); found == pageCaptures_.end() || found->second.newest != serial)
            return;
        if (!image) logLine("📸 Hot-restore: snapshot failed for page " + shortId(pageId) + ": no image");
        // The state was saved above; the snapshot is encoded off the main thread.
        if (image) PageStateCache::shared().save(pageId, std::nullopt, image);
        logLine("📸 Hot-restore: captured page " + shortId(pageId) + " (state=" +
                std::to_string(state ? state->size() : 0) + "B, snapshot=" + (image ? "yes" : "no") + ")");
    });
}

int LiveWebViews::captureAllActiveWebViewsForHotRestore() {
    const auto* graph = contentsOf(host_.mindmap());
    if (!graph) return 0;
    auto& registry = host_.webViewRegistry();
    int bound = 0;
    int saved = 0;
    for (const auto& branch : graph->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt || !page.boundWebViewId) continue;
                auto view = registry.getWebView(*page.boundWebViewId);
                if (!view) continue;
                ++bound;
                const auto current = view->url();
                const bool onPage = !current || page.url.matchesForPageIdentity(*current);
                if (onPage && view->sessionState()) ++saved;
                captureStateForHotRestore(page.id, view);
            }
        }
    }
    // What was really kept: pages whose back/forward state was written.
    logLine("📸 Hot-restore: sweep saved the state of " + std::to_string(saved) + " of " + std::to_string(bound) +
            " bound webviews");
    return saved;
}

void LiveWebViews::dropPendingCaptures(const Uuid& pageId) { pageCaptures_.erase(pageId); }

bool LiveWebViews::hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node) {
    const auto page = node.findPage(url);
    if (!page) return false;
    const auto saved = PageStateCache::shared().load(page->id);
    if (!saved.interactionState && !saved.snapshot) return false;
    if (saved.snapshot) {
        previewScreenshot = saved.snapshot;
        isHotRestoring = true;
    }
    if (!saved.interactionState) return false;
    logLine("🔥 Hot-restore: applying interactionState (" + std::to_string(saved.interactionState->size()) +
            "B) for page " + shortId(page->id));
    if (!webView->restoreSessionState(*saved.interactionState)) {
        logLine("⚠️ Hot-restore: saved state could not be applied for page " + shortId(page->id));
        return false;
    }
    if (saved.scroll) scrollWhenLoaded(webView, *saved.scroll);
    const platform::WebView* key = webView.get();
    hotRestoringWebViews_.insert(key);
    platform::Scheduler::main().postDelayed(kHotRestoreWatchdogSeconds, [weak = alive_.token(), this, key] {
        if (weak.expired()) return;
        hotRestoringWebViews_.erase(key);
        if (!isHotRestoring.get()) return;
        logLine("🔥 Hot-restore: 2s watchdog clearing stuck flag (no didCommit fired — likely a download-placeholder page)");
        previewScreenshot = std::nullopt;
        isHotRestoring = false;
    });
    host_.leaveCachedView();
    return true;
}

void LiveWebViews::siteNodeChanged(const std::optional<SiteNode>& left) {
    captureLeftPageSoon(left);
    if (previewScreenshot.get()) {
        previewScreenshot = std::nullopt;
        isHotRestoring = false;
    }
}

void LiveWebViews::captureLeftPageSoon(const std::optional<SiteNode>& leaving) {
    if (!leaving) return;
    const auto last = leaving->lastViewedPage();
    if (!last || !last->boundWebViewId) return;
    const Uuid pageId = last->id;
    const Uuid webViewId = *last->boundWebViewId;
    auto view = host_.webViewRegistry().getWebView(webViewId);
    if (!view) return;
    platform::Scheduler::main().postDelayed(kLeftPageCaptureDelay, [weak = alive_.token(), this, pageId, webViewId,
                                                                    expected = platform::WeakWebViewPtr(view)] {
        if (weak.expired()) return;
        // Only the very web view that showed the page is captured.
        auto now = host_.webViewRegistry().getWebView(webViewId);
        if (now && now == expected.lock()) captureStateForHotRestore(pageId, now);
    });
}

void LiveWebViews::webViewDidCommit(const platform::WebView& webView) {
    const auto& preview = previewScreenshot.get();
    if (!preview || host_.visibleWebView().get() != &webView) return;
    platform::Scheduler::main().postDelayed(kPreviewHoldSeconds, [weak = alive_.token(), this, image = *preview] {
        if (weak.expired()) return;
        // Only the preview held at the commit goes: a newer restore keeps its own.
        if (!previewScreenshot.get() || *previewScreenshot.get() != image) return;
        previewScreenshot = std::nullopt;
        isHotRestoring = false;
    });
}

}  // namespace ombrel
