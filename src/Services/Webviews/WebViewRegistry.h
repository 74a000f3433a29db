#pragma once

#include "Platform/Observable.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace ombrel {

/// The one pool of every live web view. A web view exists for the program while
/// it has an entry here, and lives until an operation of the registry destroys it.
/// Each live view holds a web process, so the pool is bounded (`liveWebViewLimit`):
/// when a view becomes active, or a page is warmed in the background, the least
/// recently used views past the bound are released (the view on screen, live pins,
/// views playing audio or typed into, and views whose click is still being filed
/// stay); `willReleaseWebView` lets the owner keep their state first. Web view
/// arguments are compared by identity. Main thread only.
///
/// The pool itself (registration, activation, teardown, guarded states) is in
/// WebViewRegistry.cpp; keyed lookups, bookkeeping and scans in
/// WebViewRegistryKeys.cpp; probes in WebViewRegistryProbes.cpp; the bound in
/// WebViewRegistryBound.cpp.
class WebViewRegistry {
public:
    using WebView = platform::WebView;
    using WebViewPtr = platform::WebViewPtr;

    /// What happens to the previously active web view when another becomes active.
    enum class DisplacedWebViewDisposition {
        keep,     // it goes to `ready` and stays pooled
        destroy,  // it is destroyed
    };

    struct CreatedWebView {
        WebViewPtr webView;
        bool isNew = false;
    };

    /// The one instance, made on first use.
    static WebViewRegistry& shared();
    /// A separate pool (tests only).
    static std::unique_ptr<WebViewRegistry> createForTesting();

    ~WebViewRegistry();
    WebViewRegistry(const WebViewRegistry&) = delete;
    WebViewRegistry& operator=(const WebViewRegistry&) = delete;

    /// Called with the id of every destroyed entry (the audio service forgets it).
    std::function<void(const Uuid&)> stopAudioObserving = [](const Uuid&) {};
    /// Makes the web views the pool creates; by default the factory's, with no store.
    std::function<WebViewPtr()> makeWebView;

    // ---- The bound on live web views (WebViewRegistryBound.cpp) ----------------------
    /// The most entries kept alive; 0 leaves the pool unbounded.
    std::size_t liveWebViewLimit = 0;
    /// The entries bound to pinned pages (asked only when the pool is over its bound).
    std::function<std::unordered_set<Uuid>()> livePinnedWebViewIds;
    /// Called just before an entry is released for the bound, while its view still
    /// holds its page: the owner saves what it needs to bring the page back.
    std::function<void(const Uuid& entryId, const WebViewPtr& webView)> willReleaseWebView;
    /// Releases the least recently used entries past `liveWebViewLimit` (never
    /// `alsoKeep`); the ids released.
    std::vector<Uuid> releaseWebViewsOverLimit(const std::optional<Uuid>& alsoKeep = std::nullopt);

    /// The entry shown in the page viewer.
    platform::Observable<std::optional<Uuid>> activeEntryId;
    /// Raised by 1 whenever the set of entries or the active entry changes.
    platform::Observable<long long> webViewsVersion{0};

    // ---- The pool ----------------------------------------------------------------
    /// Adds a web view made outside the pool (or finds the id of a pooled one).
    Uuid registerWebView(const WebViewPtr& webView);
    std::optional<Uuid> getWebViewId(const WebView& webView) const;
    std::optional<Uuid> entryId(const WebView& webView) const { return getWebViewId(webView); }
    WebViewPtr getWebView(const Uuid& entryId) const;
    WebViewPtr getActiveWebView() const;
    void setWebViewActive(const WebView& webView, DisplacedWebViewDisposition displaced);
    void clearActiveWebView();
    void markWebViewFinishedLoading(const WebView& webView);
    /// Destroys one entry, with a log line.
    void destroyWebView(const Uuid& entryId);
    /// The silent teardown of one entry.
    void _destroyEntry(const Uuid& entryId);

    /// A copy of an entry (for readers and tests).
    std::optional<WebViewEntry> entry(const Uuid& entryId) const;
    std::size_t entryCount() const { return entries_.size(); }
    /// Every entry's id and web view (in no particular order).
    std::vector<std::pair<Uuid, WebViewPtr>> allWebViews() const {
        std::vector<std::pair<Uuid, WebViewPtr>> all;
        all.reserve(entries_.size());
        for (const auto& [id, entry] : entries_) all.emplace_back(id, entry.webView);
        return all;
    }
    std::size_t cacheKeyCount() const { return cacheKeyIndex_.size(); }

    // ---- Cache keys and lookups ------------------------------------------------------
    /// The comparable form of a URL: no fragment, and no start time on video watch pages.
    static std::string cacheKey(const Url& url);
    /// "<SITE NODE UUID>|<url key>", or "probe|<url key>" without a site node.
    static std::string cacheKey(const Url& url, const std::optional<Uuid>& siteNodeId);
    /// The pooled web view for the key, or a new one. The pool loads nothing.
    CreatedWebView getOrCreateWebView(const Url& url, const std::optional<Uuid>& siteNodeId);
    bool hasCachedWebView(const Url& url, const std::optional<Uuid>& siteNodeId) const;
    /// The instant switch: activates the pooled web view for the key.
    WebViewPtr setActiveURL(const Url& url, const std::optional<Uuid>& siteNodeId);
    void associateWebViewWithSiteNode(const WebView& webView, const Uuid& siteNodeId, const Url& url);
    void updateCacheKey(const Url& from, const Url& to, const std::optional<Uuid>& siteNodeId);
    std::optional<Uuid> getSiteNodeIdForWebView(const WebView& webView) const;
    bool isProbeWebView(const WebView& webView) const;

    void setSourceSiteNode(const WebView& webView, const Uuid& siteNodeId);
    std::optional<Uuid> getSourceSiteNode(const WebView& webView) const;
    void clearSourceSiteNode(const WebView& webView);

    void setPendingNavigation(const WebView& webView, const PendingNavigationInfo& info);
    std::optional<PendingNavigationInfo> getPendingNavigation(const WebView& webView) const;
    std::optional<PendingNavigationInfo> consumePendingNavigation(const WebView& webView);

    void markAsBackgroundLoad(const WebView& webView);
    bool isBackgroundLoad(const WebView& webView) const;
    void clearBackgroundLoad(const WebView& webView);

    void markAsPinIntent(const WebView& webView);
    bool isPinIntent(const WebView& webView) const;
    void clearPinIntent(const WebView& webView);

    void markAsWarmingPin(const WebView& webView);
    bool isWarmingPin(const std::optional<Uuid>& webViewId) const;

    void markPendingPin(const WebView& webView, const Uuid& pageId);
    std::optional<Uuid> pendingPinPageId(const WebView& webView) const;
    void clearPendingPin(const WebView& webView);

    void setOpenerPin(const Uuid& pageId, const WebView& webView);
    std::optional<Uuid> openerPinPageId(const WebView& webView) const;

    void recordUserClick(const WebView& webView);
    bool hasUserClicked(const WebView& webView) const;

    /// A live web view opened from the site node, the preferred one when it qualifies.
    WebViewPtr getLiveWebView(const Uuid& sourceSiteNodeId, const std::optional<Uuid>& preferredWebViewId) const;
    /// Destroys every entry keyed to the site node.
    void removeWebViewsForSiteNode(const Uuid& siteNodeId);
    /// Runs a script in every pooled web view; results are ignored.
    void executeOnAllWebViews(const std::string& script);

    // ---- Probes -------------------------------------------------------------------
    void startProbe(const WebView& webView, const ProbeNavigationInfo& info);
    void updateProbeURL(const WebView& webView, const Url& url);
    void settleProbe(const WebView& webView, const Url& finalURL);
    std::optional<ProbeNavigationInfo> getProbe(const WebView& webView) const;
    bool hasActiveProbe(const WebView& webView) const;
    std::optional<Url> getSettledProbeURL(const WebView& webView) const;
    std::optional<ProbeNavigationInfo> consumeSettledProbe(const WebView& webView);
    std::optional<Url> getProbeLastRealURL(const WebView& webView) const;
    void clearProbe(const WebView& webView);
    void removeActiveProbe(const WebView& webView) { clearProbe(webView); }
    void cancelProbe(const WebView& webView);
    void disposeProbeWebView(const WebView& webView);
    void markProbeEarlyPromoted(const WebView& webView);
    /// The engine began the probe's load (the first time counts).
    void noteProbeLoadStarted(const WebView& webView);
    /// Cross-domain probes at least 2.0 s old, with the URL each shows now.
    std::vector<std::pair<WebViewPtr, Url>> getProbesNeedingEarlyPromotion() const;
    /// New-search probes still probing 15.0 s or more after the engine began their load,
    /// or 120 s after the click when it never did.
    std::vector<WebViewPtr> getTimedOutNewSearchProbes() const;

    /// The base domain of the probe scans: the host's registrable domain, by the
    /// program's one site-identity rule.
    static std::string probeBaseDomain(const std::string& host);

    /// The video site whose watch pages share one key whatever their start time.
    static constexpr const char* kVideoSiteDomain = "youtube.com";

private:
    WebViewRegistry();

    /// The one guarded way of changing an entry's state.
    bool transition(const Uuid& entryId, WebViewState to);
    void transferActiveIfCollidingWithActive(const Uuid& from, const Uuid& to);
    void bumpVersion();

    WebViewEntry* entryFor(const WebView& webView);
    const WebViewEntry* entryFor(const WebView& webView) const;
    WebViewEntry* entryById(const Uuid& id);

    std::unordered_map<Uuid, WebViewEntry> entries_;
    std::unordered_map<std::string, Uuid> cacheKeyIndex_;
    std::unordered_map<const WebView*, Uuid> webViewIndex_;
};

}  // namespace ombrel
