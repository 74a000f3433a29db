/*
 * Saves the session state and a snapshot of bound pages and puts them back when a page is opened
 * again. Captures come from a sweep over the map or from a delayed call after a page is left, and
 * both go through one method that checks the web view still shows that page. Restoring reads the
 * same cache, shows the snapshot as a preview and hands the state to the web view, with a timer
 * that takes the preview down if it is still up.
 */
#include "ViewModels/BrowserViewModel.h"

#include "Models/Branch.h"
#include "Platform/Log.h"
#include "Services/PageStateCache.h"

namespace ombrel {

using platform::logLine;

namespace {

constexpr double kWatchdogSeconds = 2.0;
constexpr double kLeftPageCaptureDelay = 1.2;


}  // namespace

// Deletion is checked at topic, site node and page level, so an undeleted page inside a deleted
// node is not found. The first match in map order is returned as copies, and changing them does
// not change the map.
std::optional<std::pair<Page, SiteNode>> BrowserViewModel::findLivePage(
    const std::function<bool(const Page&)>& matches) const {
    if (!mindmap_) return std::nullopt;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages)
                if (!page.deletedAt && matches(page)) return std::make_pair(page, node);
        }
    }
    return std::nullopt;
}

std::optional<std::pair<Page, SiteNode>> BrowserViewModel::findPageWithSiteNode(const Uuid& pageId) const {
    return findLivePage([&](const Page& page) { return page.id == pageId; });
}

// A web view that has moved on to another page is skipped, since its state would be filed under
// the wrong page. One that reports no URL yet is still captured.
void BrowserViewModel::captureStateForHotRestore(const Uuid& pageId, const platform::WebViewPtr& webView) {
    const auto found = findPageWithSiteNode(pageId);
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
    // Numbers the capture so a late snapshot can tell it has been overtaken. If captures 7 and 8
    // are of the same page and the image for 7 arrives last, newest is 8 and the image is dropped.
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

// Returns how many pages had a state to keep, not how many were visited. With five bound web
// views, one showing another page and one without session state, it returns 3.
int BrowserViewModel::captureAllActiveWebViewsForHotRestore() {
    if (!mindmap_) return 0;
    int bound = 0;
    int saved = 0;
    for (const auto& branch : mindmap_->branches()) {
        if (branch.deletedAt) continue;
        for (const auto& node : branch.siteNodes) {
            if (node.deletedAt) continue;
            for (const auto& page : node.pages) {
                if (page.deletedAt || !page.boundWebViewId) continue;
                auto view = registry_->getWebView(*page.boundWebViewId);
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

// True means the web view accepted the saved session state. A missing page, an empty cache entry,
// a snapshot without state or a rejected state all give false.
bool BrowserViewModel::hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node) {
    const auto page = node.findPage(url);
    if (!page) return false;
    const auto saved = PageStateCache::shared().load(page->id);
    if (!saved.interactionState && !saved.snapshot) return false;
    logLine("🔥 Hot-restore: target page " + shortId(page->id) + " url=" + page->url.redactedForLog());
    if (saved.snapshot) {
        logLine("🔥 Hot-restore: showing snapshot for page " + shortId(page->id));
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
    // The address serves as a set key and is never dereferenced, so the timer below may run after
    // the web view is gone.
    const platform::WebView* key = webView.get();
    hotRestoringWebViews_.insert(key);
    scheduler().postDelayed(kWatchdogSeconds, [weak = alive_.token(), this, key] {
        if (weak.expired()) return;
        hotRestoringWebViews_.erase(key);
        // The restore has already ended by another path, so the preview is left as it is.
        if (!isHotRestoring.get()) return;
        logLine("🔥 Hot-restore: 2s watchdog clearing stuck flag (no didCommit fired — likely a download-placeholder page)");
        previewScreenshot = std::nullopt;
        isHotRestoring = false;
    });
    isLoadingFromCache = false;
    isViewingFromCache = false;
    return true;
}

void BrowserViewModel::captureLeftPageSoon(const std::optional<SiteNode>& leaving) {
    if (!leaving) return;
    const auto last = leaving->lastViewedPage();
    if (!last || !last->boundWebViewId) return;
    const Uuid pageId = last->id;
    const Uuid webViewId = *last->boundWebViewId;
    auto view = registry_->getWebView(webViewId);
    if (!view) return;
    // Ids and a weak pointer are carried over the delay instead of the page or the web view, which
    // would be stale or kept alive. The page is looked up again at capture time, so one deleted
    // meanwhile is skipped.
    scheduler().postDelayed(kLeftPageCaptureDelay, [weak = alive_.token(), this, pageId, webViewId,
                                                    expected = platform::WeakWebViewPtr(view)] {
        if (weak.expired()) return;
        // Only the very web view that showed the page is captured.
        auto now = registry_->getWebView(webViewId);
        // The null check comes first because a missing web view and an expired pointer would
        // otherwise compare equal.
        if (now && now == expected.lock()) captureStateForHotRestore(pageId, now);
    });
}

}  // namespace ombrel
