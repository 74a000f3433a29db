#pragma once

#include "Models/SiteNode.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Loading/PageLoaderHost.h"
#include "ViewModels/Loading/PageVisits.h"

#include <sigc++/sigc++.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace ombrel {

class NavigationHistory;
class PageCapture;
struct ProbeNavigationInfo;

/// Page loading: the load entry points (a typed or chosen address, an address in a
/// chosen topic, a search begun from a site node), each starting a probe web view; the
/// load path every page takes (a pooled or new web view in the current map's session, a
/// saved page from its own bytes); reloads, stopping and saving the page on show; the
/// loading indication and its check that a load still runs; and what follows the load
/// events of the web views it observes (their address, title and loading state, their
/// finished loads, commits and failures, and the page cache's copy of a loaded page).
/// Owns the records of the pages loaded (`visits()`). Split by job: the entry points
/// and page commands (PageLoader.cpp) and the load events (…Events.cpp). It calls only
/// the page capture and the history below it; the parts above it hear what happened
/// through its signals. Main thread only.
class PageLoader {
public:
    /// The parts below the loader that it calls.
    struct Parts {
        /// Reads a loaded page into its record and takes its pictures.
        PageCapture& capture;
        /// Takes the visits of the pages loaded on screen.
        NavigationHistory& history;
    };
    PageLoader(PageLoaderHost& host, PageLoaderViewState state, Parts parts);
    PageLoader(const PageLoader&) = delete;
    PageLoader& operator=(const PageLoader&) = delete;

    /// A web view's title changes are handled at most once in this many seconds.
    /// (Longer than the graph's save debounce, so a page retitling itself for good
    /// still has its map saved.)
    static constexpr double kTitleUpdateInterval = 1.0;
    /// A saved page's bytes are shown as this type.
    static constexpr const char* kSavedPageMimeType = "multipart/related";
    /// The largest archive read on the main thread: a few milliseconds. A larger one is
    /// handed to the web view by its address, which reads it in the web process.
    static constexpr std::uintmax_t kMaxSavedPageBytes = 16u * 1024u * 1024u;

    /// Who asked for a load. Pages reached by the agent, tools and prewarm may only be
    /// web pages; local files load only when the user typed or opened them.
    enum class LoadRequester { user, automation };
    /// Whether an address may be loaded for this requester.
    static bool isLoadAllowed(const Url& url, LoadRequester requester);

    /// The records of the pages loaded.
    PageVisits& visits() { return visits_; }

    // ---- Load entry points (PageLoader.cpp) ------------------------------------------
    /// Loads the address in a probe web view: a new search (what to roll back recorded),
    /// else a navigation from the site node on show.
    void loadURL(const std::string& urlText, bool isNewSearch = false,
                 const std::optional<std::string>& originSearchQuery = std::nullopt,
                 LoadRequester requester = LoadRequester::user);
    /// Loads the address as a new search filed into the topic (and subtopic), in its
    /// map; a topic gone or on a deleted map makes it an ordinary new search.
    void loadURLInBranch(const std::string& urlText, const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                         const std::optional<std::string>& originSearchQuery = std::nullopt,
                         LoadRequester requester = LoadRequester::user);
    /// The live root site node of the topic and subtopic on the address's site.
    std::optional<SiteNode> findExistingSiteNode(const std::string& urlText, const Uuid& branchId,
                                                 const std::optional<Uuid>& subtopicId) const;
    /// A search begun from a site node: the address loads as a navigation from it.
    void startProbeFromSiteNode(const std::string& urlText, const SiteNode& siteNode, const Uuid& branchId,
                                const std::optional<std::string>& originSearchQuery = std::nullopt);

    // ---- The load path ---------------------------------------------------------------
    /// A pooled or new web view for the load, always in the current map's session: a
    /// pooled one left from another map is destroyed rather than reused.
    WebViewRegistry::CreatedWebView webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId);
    /// Loads the address in the web view (a saved page from its own bytes, a local file
    /// without a time-out).
    void standardLoad(platform::WebView& webView, const Url& url);
    /// The bytes of a saved page (a local ".mhtml" or ".mht" file), shown from the
    /// archive itself; none for any other address, a file that cannot be read or one
    /// larger than `kMaxSavedPageBytes`.
    static std::optional<std::string> readSavedPage(const Url& url);
    /// Loads the address in the web view as a new request (a page left blank draws again).
    void loadAfresh(platform::WebView& webView, const Url& url);

    // ---- Page commands ---------------------------------------------------------------
    /// The address a reload asks for: the view's own web address, else the current
    /// site node's last viewed page.
    std::optional<Url> activePageReloadURL(const platform::WebView& webView) const;
    /// Loads the page on show afresh (a new request, so a page left blank recovers).
    void reloadCurrentPage();
    /// Reloads the page on show past every cache.
    void hardReloadCurrentPage();
    /// A hard reload of `view` drops the pictures of what it shows, taken again as it loads.
    void forgetPicturesForHardReload(const platform::WebView& view);
    /// Whether the next finished load of `webView` came from a reload that skipped the cache.
    bool isHardReloading(const platform::WebView& webView) const;
    void stopLoading();
    /// The file name offered when saving the page on show (a single-file web archive).
    std::optional<std::string> suggestedSaveName() const;
    /// Saves the page on show as a single-file web archive at `file`. The file keeps
    /// whatever marks the desktop puts on downloaded files.
    void saveCurrentPage(const std::filesystem::path& file, std::function<void(bool)> completion = {});

    // ---- The loading indication --------------------------------------------------------
    /// The page pane shows a load from now on, checked every two seconds until none runs.
    void beginLoading();
    /// The loading indication ends.
    void resetLoadingState();
    /// Ends the loading indication when the web view on screen neither loads nor navigates.
    void refreshLoadingState();
    /// The engine's start of the current load, on the scheduler's clock.
    std::optional<double> loadingStartTime() const { return loadingStartTime_; }

    // ---- Load events of the observed web views (PageLoaderEvents.cpp) ------------------
    /// Follows the web view's URL, title and loading state; idempotent.
    void setupURLObservation(const platform::WebViewPtr& webView);
    /// Follows only what names the web view's page: its address and title reach the
    /// page viewer's title and its title the page record it shows. Its loads start no
    /// probe and the view is held weakly; a later `setupURLObservation` takes over.
    void followLiveTitle(const platform::WebViewPtr& webView);
    /// Forgets what is followed of the web view (it is being disposed of).
    void stopObserving(const platform::WebView& webView);
    /// Whether the web view's loads are followed (`setupURLObservation`).
    bool isObserving(const platform::WebView& webView) const;
    /// The last address a load of the observed web view finished at.
    std::optional<Url> lastFinishedURL(const platform::WebView& webView) const;
    /// Whether a load of the web view began and has not committed a page yet (its
    /// response may still turn out to be a download).
    bool isAwaitingResponse(const platform::WebView& webView) const;
    /// Emitted whenever an observed web view shows another address (a pin may have
    /// turned live or cold).
    sigc::signal<void()>& webViewAddressChanged() { return webViewAddressChanged_; }

    // ---- What happened, for the parts above the loader -----------------------------
    /// A load entry point was asked for an address (the summary card on show goes).
    sigc::signal<void()>& loadRequested() { return loadRequested_; }
    /// An opening the program makes needs this map on show before it loads.
    sigc::signal<void(std::int64_t)>& mapNeededForOpen() { return mapNeededForOpen_; }
    /// A web view with no probe began a navigation by itself (a link, a form, a
    /// redirect) at this address: what settled of it ends and a probe follows it.
    sigc::signal<void(const platform::WebViewPtr&, const Url&)>& navigationBegan() { return navigationBegan_; }
    /// A single-page app of a filed page moved to another route: a probe follows it
    /// and settles it as a child page.
    sigc::signal<void(const platform::WebViewPtr&, const Url&)>& routeChanged() { return routeChanged_; }
    /// A load of an observed web view finished (a form's chain of loads came to a page).
    sigc::signal<void(const platform::WebView&)>& loadFinished() { return loadFinished_; }
    /// A load finished in the web view on screen, at this address.
    sigc::signal<void(const Url&)>& loadFinishedOnScreen() { return loadFinishedOnScreen_; }
    /// A load of a web view under a probe finished: the probe settles.
    sigc::signal<void(const platform::WebViewPtr&)>& probeLoadFinished() { return probeLoadFinished_; }
    /// A navigation of the web view committed.
    sigc::signal<void(const platform::WebView&)>& navigationCommitted() { return navigationCommitted_; }
    /// A load of the web view failed or was cancelled.
    sigc::signal<void(const platform::WebView&)>& navigationFailed() { return navigationFailed_; }
    /// A page reloaded past the cache has changed: its description is to be summarised
    /// afresh from this markup (html, address, site node, page).
    sigc::signal<void(const std::string&, const Url&, const Uuid&, const Uuid&)>& pageSummaryStale() {
        return pageSummaryStale_;
    }

    /// A load of the web view finished: starts the settle task of its probe, or runs
    /// the page-load work of a bound page.
    void webViewDidFinishLoad(const platform::WebViewPtr& webView);
    /// A probe filed at `filed` held the web view while its page moved on by itself (a
    /// script, a redirect): the page it shows or loads now is followed as the navigation
    /// it was, under a probe of its own, as if it had begun after the filing.
    void followPageMovedOnSince(const platform::WebViewPtr& webView, const Url& filed);
    /// A navigation of `webView` committed: the veil lifts and, for the view on screen,
    /// a hot restore's still image goes a moment later (once the page has drawn).
    void webViewDidCommit(const platform::WebView& webView);
    /// A load of `webView` failed or was cancelled: the veil lifts and, for the view on
    /// screen, the loading indication ends.
    void webViewDidFailLoad(const platform::WebView& webView);
    /// A title the web view reports goes on the page record it shows (bounded; a page
    /// filed moments ago takes it through its pending navigation).
    void handleTitleChange(const std::string& title, const platform::WebViewPtr& webView);
    /// The page viewer's live address and title follow the web view it shows while that
    /// view serves the current site node (a move within the site changes no page record).
    void refreshActiveLive(const platform::WebViewPtr& webView, bool titleOnly);

    /// Keeps the loaded page's single-file web archive in the page cache.
    void captureWebArchive(const platform::WebViewPtr& webView, const Url& url);
    /// Removes the working files of archives the engine is still writing, and waits for
    /// the page cache to write what it was given (at termination).
    void removeUnfinishedArchiveCaptures();

private:
    /// Follows the web view: whole, or (`followsLoads` false) for its address and title.
    void observe(const platform::WebViewPtr& webView, bool followsLoads);
    void startProbeNavigation(const Url& url, const ProbeNavigationInfo& info);
    void startLoadingValidationTimer();
    void handleLoadingChange(const platform::WebViewPtr& webView);
    void handleURLChange(const platform::WebViewPtr& webView);
    /// A page re-opened from the map (the view's phase activates it) that comes to rest
    /// at another address of the same page (a redirect, a script tidying its address):
    /// the page record takes the address, the view is keyed by it and the page's
    /// pictures follow. False when the view activates no such page.
    bool followExistingPageRedirect(const platform::WebViewPtr& webView, const Url& to);
    /// Handles a web view's title change at once, or, when one was handled less than
    /// `kTitleUpdateInterval` ago, once that interval is over with the title it has then:
    /// a page that retitles itself in a loop costs one update an interval.
    void scheduleTitleUpdate(const platform::WebViewPtr& webView);
    /// A finished load of a bound page: the page cache, the record, the history.
    platform::Task<void> runPageLoadTask(platform::WebViewPtr webView, Url url);
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;

    PageLoaderHost& host_;
    PageLoaderViewState state_;
    Parts parts_;
    PageVisits visits_;
    std::optional<double> loadingStartTime_;
    platform::ScopedTimer loadingValidationTimer_;
    /// Web views whose current load is a reload that skips the cache, by identity.
    /// (Held weakly: a later view at a gone one's address does not inherit the flag.)
    std::unordered_map<const platform::WebView*, platform::WeakWebViewPtr> hardReloadingWebViews_;

    /// Web views whose URL, title and loading state are followed, with their last finished URL.
    struct Observed {
        platform::WeakWebViewPtr view;  // a later web view may reuse a gone one's address
        /// Its loads and address changes start probes (false: only its title is followed).
        bool followsLoads = true;
        std::vector<sigc::connection> connections;
        bool wasLoading = false;
        /// A load began before the web view had an address: its probe starts with the address.
        bool awaitingURL = false;
        std::optional<Url> lastFinishedURL;
        /// When its title was last handled (scheduler clock), and whether a later
        /// change waits for the interval to pass.
        std::optional<double> titleHandledAt;
        bool titleUpdateWaiting = false;
        /// A load began and has not yet committed a page: its response may still be a file.
        bool awaitingResponse = false;
    };
    std::unordered_map<const platform::WebView*, Observed> observed_;
    sigc::signal<void()> webViewAddressChanged_;
    sigc::signal<void()> loadRequested_;
    sigc::signal<void(std::int64_t)> mapNeededForOpen_;
    sigc::signal<void(const platform::WebViewPtr&, const Url&)> navigationBegan_;
    sigc::signal<void(const platform::WebViewPtr&, const Url&)> routeChanged_;
    sigc::signal<void(const platform::WebView&)> loadFinished_;
    sigc::signal<void(const Url&)> loadFinishedOnScreen_;
    sigc::signal<void(const platform::WebViewPtr&)> probeLoadFinished_;
    sigc::signal<void(const platform::WebView&)> navigationCommitted_;
    sigc::signal<void(const platform::WebView&)> navigationFailed_;
    sigc::signal<void(const std::string&, const Url&, const Uuid&, const Uuid&)> pageSummaryStale_;
    /// Working files of web archives the engine is still writing; removed at termination.
    std::set<std::filesystem::path> archiveCaptures_;
    platform::LifetimeGuard alive_;
};

}  // namespace ombrel
