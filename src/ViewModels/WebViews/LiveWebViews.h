#pragma once

#include "Models/Page.h"
#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/PageStateCache.h"
#include "Platform/Published.h"

#include <sigc++/sigc++.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel {

class LiveWebViewsHost;
class PageLoader;

/// The web views that live beside the one on screen, and what outlives them: the
/// pages' saved states and still images that bring a page back without loading it
/// (hot restore), pages loaded off-screen before they are asked for (prewarm), the
/// bound on live web views (what a released view keeps, and the end of its web
/// process), and the silencing of background views that play media with no reason to.
///
/// Owns the published state of a restore (`isHotRestoring`, `previewScreenshot`) and
/// the pool's hooks for its bound; it loads through the page loader below it and hears
/// of its commits; the rest it reaches through its host. Split
/// by job: construction and the bound (LiveWebViews.cpp), hot restore
/// (…HotRestore.cpp), prewarm (…Prewarm.cpp) and background media
/// (…BackgroundMedia.cpp). Main thread only.
class LiveWebViews {
public:
    /// Hands the pool the bound of the setting and what it must ask before releasing.
    LiveWebViews(LiveWebViewsHost& host, PageLoader& loader);
    ~LiveWebViews();
    LiveWebViews(const LiveWebViews&) = delete;
    LiveWebViews& operator=(const LiveWebViews&) = delete;

    /// The owner is closing: the pool's hooks and the signals followed are let go,
    /// and work still waiting does nothing. Idempotent.
    void close();

    // ---- Hot restore (LiveWebViewsHotRestore.cpp) ---------------------------------------
    /// Saves the page's back/forward state and a still image of its web view.
    void captureStateForHotRestore(const Uuid& pageId, const platform::WebViewPtr& webView);
    /// Saves every live web view bound to a page; the window calls it when it closes
    /// or loses the focus. Answers how many pages had their state saved.
    int captureAllActiveWebViewsForHotRestore();
    /// Restores a new web view from the page's saved state; true when it was applied.
    /// A saved image shows (`previewScreenshot`) while the page draws itself.
    bool hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node);
    /// The site node on show changed: the page `left` showed is saved a moment later
    /// (when its web view still shows it), and a restore preview goes.
    void siteNodeChanged(const std::optional<SiteNode>& left);
    /// A navigation of `webView` committed: for the view on screen, a restore preview
    /// goes `kPreviewHoldSeconds` later (once the page has drawn).
    void webViewDidCommit(const platform::WebView& webView);
    static constexpr double kPreviewHoldSeconds = 0.35;
    /// How long after the site node changed the page left is saved.
    static constexpr double kLeftPageCaptureDelay = 1.2;
    /// A page closed: captures of it still taking their image keep nothing more.
    void dropPendingCaptures(const Uuid& pageId);
    Published<bool> isHotRestoring{false};
    /// The encoded snapshot (JPEG) shown while a restored page draws itself.
    Published<std::optional<std::string>> previewScreenshot;

    // ---- Background loading and prewarm (LiveWebViewsPrewarm.cpp) ----------------------
    /// Loads a page off-screen in a pooled web view bound to it; answers the entry id,
    /// or none when nothing was done (already live, active, refused, or too many warm).
    std::optional<Uuid> loadPageInBackground(const Page& page, const SiteNode& node);
    /// Queues a background load; requests run one after another on later turns.
    void enqueuePrewarm(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId);
    /// At most this many web views are kept warm at once.
    static constexpr std::size_t kMaxWarmWebViews = 6;

    // ---- The bound on live web views (LiveWebViews.cpp) ----------------------------------
    /// How many web views may be warm now: warm views count against the bound.
    std::size_t maxWarmWebViews() const;
    /// The scroll position a page answered, when it is a sound one (not the top).
    static std::optional<PageStateCache::ScrollPosition> scrollPositionFrom(const platform::JavaScriptResult& result);
    /// A closed topic comes back as copies under fresh ids: each page of `copy` takes
    /// the saved state and scroll position of the page of `historical` at its address,
    /// so it shows again where it was, from the page-state cache.
    void carryPageStatesToCopy(const SiteNode& historical, const SiteNode& copy);

    // ---- Background media (LiveWebViewsBackgroundMedia.cpp) ------------------------------
    /// Starts following the web view on screen and the web views that play sound:
    /// each change runs `updateWebViewFreezeStates` (and, for the view on screen, the
    /// host's video tile refresh) on a later turn.
    void watchBackgroundMedia();
    /// Silences the background web views that play media with no reason to: neither on
    /// screen, nor a pin's own, nor a site node's current page. A page script pauses
    /// their playing media and keeps new playback paused, and the view is muted (sound
    /// no script can pause, such as Web Audio, stays silent too); both are undone — only
    /// the media the pause stopped play again — once the view is on screen again or
    /// protected. Runs when the web view on screen changes, when a web view starts or
    /// stops playing, and after every pin change.
    void updateWebViewFreezeStates();
    /// The web views silenced now (registry ids).
    const std::set<Uuid>& frozenWebViewIds() const { return frozenWebViewIds_; }
    /// Emitted once the background views are silenced or heard again after the web
    /// view on screen changed.
    sigc::signal<void()>& screenWebViewChanged() { return screenWebViewChanged_; }

private:
    /// Lets go of the pool's hooks.
    void unconfigureWebViewBound();
    /// Saves the back/forward list and scroll position of a view the pool releases.
    void keepStateOfReleasedWebView(const Uuid& entryId, const platform::WebViewPtr& view);
    /// Ends a released view's web process once the pool has emptied the view.
    void endProcessOfReleasedWebView(const platform::WebViewPtr& view);
    /// Scrolls a restored page to where it was once it has loaded, unless it moved.
    void scrollWhenLoaded(const platform::WebViewPtr& webView, PageStateCache::ScrollPosition position);
    /// Saves the page `leaving` showed, a moment from now, when its web view still shows it.
    void captureLeftPageSoon(const std::optional<SiteNode>& leaving);

    LiveWebViewsHost& host_;
    PageLoader& loader_;
    bool closed_ = false;
    sigc::connection commitWatch_;
    sigc::signal<void()> screenWebViewChanged_;
    sigc::connection liveWebViewLimitWatch_;

    std::unordered_set<const platform::WebView*> hotRestoringWebViews_;
    /// Per page, the hot-restore captures of this run: the newest capture's number (an
    /// older capture's late image is dropped).
    struct PageCaptures {
        std::uint64_t newest = 0;
    };
    std::unordered_map<Uuid, PageCaptures> pageCaptures_;
    std::uint64_t captureCount_ = 0;

    /// Entry ids of the web views warmed in the background, oldest first.
    std::vector<Uuid> warmWebViewIds_;

    std::set<Uuid> frozenWebViewIds_;
    /// Those the freeze muted (a view muted before stays muted after).
    std::set<Uuid> mutedByFreeze_;
    sigc::connection activeEntryWatch_;
    platform::ObserverToken audioWatch_;

    /// Last member: its tokens expire first, before the state the tasks touch goes.
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
