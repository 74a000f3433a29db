#pragma once

#include "Database/DatabaseMigrator.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/SuggestionRepository.h"
#include "Models/AIBackendChoice.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIEndpoints.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"
#include "ViewModels/Probe/SiteNodeLookups.h"
#include "ViewModels/Search/SearchModalState.h"
#include "ViewModels/Sharing/SharingViewModel.h"
#include "Sharing/ImportCoordinator.h"
#include "ViewModels/Suggestions/SuggestionRefreshCoordinator.h"
#include "Models/Map.h"
#include "Models/MindmapGraph.h"
#include "Models/SiteNode.h"
#include "Platform/Date.h"
#include "Platform/HttpRequest.h"
#include "Platform/LifetimeGuard.h"
#include "Platform/NotificationCenter.h"
#include "Platform/SandboxMigrationPaths.h"
#include "Platform/Scheduler.h"
#include "Platform/Task.h"
#include "Platform/Url.h"
#include "Platform/Uuid.h"
#include "Platform/WebView.h"
#include "Platform/WebViewConfiguration.h"
#include "Services/Navigation/NavigationSideEffect.h"
#include "Services/PageStateCache.h"
#include "Services/StartupPreload.h"
#include "Services/Webviews/PendingPinOutcome.h"
#include "Services/Webviews/BrowserWebViewDelegate.h"
#include "Services/Webviews/WebViewEntry.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/BrowserViewModelPublished.h"

#include <nlohmann/json_fwd.hpp>
#include <sigc++/sigc++.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ombrel {

class BrowserWebViewDelegate;
class NavigationStateStore;
class PageFiler;
class PageFilerHost;
class SemanticMatcher;
class TopicUpkeep;
class TopicUpkeepHost;
class ProbeNavigator;
class NavigationLedger;
struct Branch;

namespace platform {
class DefaultsStore;
class HttpClient;
}

/// What the page trough shows of the site node on screen: the page that counts as
/// on screen and the pinned pages in pin order.
struct PageFlow {
    std::optional<Uuid> activePageId;
    std::vector<Uuid> pinnedPageIds;
    static PageFlow empty() { return {}; }
    bool operator==(const PageFlow&) const = default;
};

/// The one browser view model, owned by the application object for the whole run.
/// It carries out the user's requests to load a URL, to open a page the map holds,
/// to step back and forward through the per-map visit ledger, and to switch maps
/// (each map browsing in its own website data store). Its published properties
/// announce a change synchronously (`willChange`) and deliver it on the next main
/// loop turn (`changed`). Main thread only.
///
/// Split by feature: construction (BrowserViewModel.cpp), maps and data stores
/// (…Maps.cpp), load entry points and page commands (…Loading.cpp), activation of
/// known pages and the page pane's web view (…Activation.cpp), the ledger and its
/// back and forward (…History.cpp), and the AI backend choice (…AIBackend.cpp).
class BrowserViewModel {
public:
    /// A web view's title changes are handled at most once in this many seconds.
    /// (Longer than the graph's save debounce, so a page retitling itself for good
    /// still has its map saved.)
    static constexpr double kTitleUpdateInterval = 1.0;
    /// What the start-up works on; the defaults are the real locations.
    struct StartupEnvironment {
        SandboxMigrationPaths sandboxPaths = SandboxMigrationPaths::standard();
        /// Runs the database's background clean-up; none: a utility worker.
        db::BackgroundRunner databaseBackground;
        /// The web view pool; none: the shared one.
        WebViewRegistry* registry = nullptr;
        /// Whether the on-device language model answers now, or the reason it does not.
        /// None: what the last look at the on-device model server found.
        std::function<std::optional<std::string>()> onDeviceModelUnavailableReason;
        /// Where the AI backends talk to; none: the settings and the environment.
        std::function<AIEndpoints()> aiEndpoints;
        /// The HTTP client of the AI backends; none: the shared one.
        platform::HttpClient* aiHttpClient = nullptr;
        /// Whether the map's topics load on a worker while the window comes up (the
        /// program); otherwise the view model starts with them loaded.
        bool loadMapInBackground = false;
        /// With `loadMapInBackground`: the map's rows are read only once
        /// `mindmap()->releaseBackgroundRead()` is called (the program: after the first page).
        bool mapReadWaitsForRelease = false;
        /// Copies into place what an earlier, sandboxed build left (before the database
        /// opens) and says whether its data is still missing, so the user is asked
        /// (the program: `SandboxMigration::migrateAtStartup`). None: nothing is copied.
        std::function<bool(const SandboxMigrationPaths&)> migrateEarlierData;
        /// Once the database is open and migrated, SQL on the main thread is a fault
        /// (`DatabaseManager::guardMainThread`; the program).
        bool guardMainThreadDatabase = false;
    };

    // The ledger's records (ViewModels/History/NavigationHistory.h).
    using NavigationHistoryEntry = ::ombrel::NavigationHistoryEntry;
    using HistoryDirection = ::ombrel::HistoryDirection;
    using SiteNodeHistoryStep = ::ombrel::SiteNodeHistoryStep;
    using TrailSnapshot = ::ombrel::TrailSnapshot;

    using NewSearchRestore = ::ombrel::NewSearchRestore;

    /// The outcome of reusing a pooled web view.
    enum class WebViewActivationResult { instantSwitch, loadingInPlace, cacheMiss };

    /// Who asked for a load. Pages reached by the agent, tools and prewarm may only be
    /// web pages; local files load only when the user typed or opened them.
    enum class LoadRequester { user, automation };

    BrowserViewModel();
    explicit BrowserViewModel(StartupEnvironment environment);
    virtual ~BrowserViewModel();
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;

    /// The live view model, if any (not owned).
    static BrowserViewModel* current();

    // ---- Published state ------------------------------------------------------------
    Published<std::optional<SiteNode>> currentSiteNode;
    /// Whether the window put the last page back this run (a rebuilt window does not again).
    bool hasRestoredPageViewer = false;
    /// The earlier build's data could not be copied at start and the user has not
    /// chosen to go on without it: the window asks what to do.
    Published<bool> showMigrationPrompt{false};
    /// Where that data is and where it goes.
    const SandboxMigrationPaths& sandboxPaths() const { return environment_.sandboxPaths; }
    Published<bool> isLoadingPage{false};
    Published<double> loadProgress{0.0};
    Published<bool> canNavigateBack{false};
    Published<bool> canNavigateForward{false};
    /// A request to bring this site node's box into view.
    Published<std::optional<Uuid>> scrollToPageId;
    Published<platform::WebViewPtr> probeWebView;
    /// Bumped each time a page of the map becomes pinned.
    Published<int> pinCreatedTick{0};
    Published<bool> showSearchModal{false};
    Published<std::optional<Url>> activeLiveURL;
    Published<std::optional<std::string>> activeLiveTitle;
    Published<std::optional<std::string>> newSearchProbeError;
    Published<bool> isLoadingFromCache{false};
    Published<bool> isViewingFromCache{false};
    Published<PageFlow> pageFlow;
    /// The view model's own change notification: something the page pane shows may differ.
    sigc::signal<void()>& objectWillChange() { return objectWillChange_; }

    /// The engine's start of the current load, on the scheduler's clock.
    std::optional<double> loadingStartTime;
    std::optional<NewSearchRestore> newSearchRestore;
    /// The topic, subtopic and text of a new search that failed, for the search modal
    /// to open with again; set by the roll-back, taken by the root view.
    using BeginModalRestore = ::ombrel::BeginModalRestore;
    std::optional<BeginModalRestore> beginModalRestore;
    bool suppressNextMapSwitchRestore = false;
    bool isRestoringMapSwitch = false;
    std::int64_t mapSwitchGeneration = 0;
    bool isCreatingWebView = false;
    /// The current AI backend, whatever its provider; none when none can be built.
    std::shared_ptr<AIBackend> claudeService;

    // ---- Construction and owned parts ---------------------------------------------
    /// The loaded map graph (absent only when loading failed).
    MindmapGraph* mindmap() const { return mindmap_.get(); }
    WebViewRegistry& webViewRegistry() const { return *registry_; }
    NavigationStateStore& navStateStore() const { return *navStateStore_; }
    /// The navigation ledger in memory (its rows are written by the map's store).
    NavigationLedger& navigationLedger() const { return *ledger_; }
    /// Probe navigation: settling, filing and promoting the pages web views load.
    ProbeNavigator& probes() const { return *probes_; }
    /// The map's navigation history: the trail around the ledger's cursor and its visits.
    NavigationHistory& history() const { return *history_; }
    /// The placeholder the page pane shows while no page web view exists.
    const platform::WebViewPtr& fallbackWebView() const { return fallbackWebView_; }
    /// The upkeep of the map's topics: their names, summaries, summary documents and
    /// the TL;DR card of the page on screen.
    TopicUpkeep& topicUpkeep() const { return *topicUpkeep_; }
    /// The analysis of visited pages and their filing into the map.
    PageFiler& pageFiler() const { return *pageFiler_; }
    /// The open map's topics related to text typed in the search window.
    SemanticMatcher& semanticMatcher() const { return *semanticMatcher_; }

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);

    // ---- Maps and website data stores (BrowserViewModelMaps.cpp) -------------------
    /// The website data store of a map: one store object per map id for the run, the
    /// engine's persistent store of the map's data-store id. A map without an id
    /// gets a store of a fresh id of its own (never the shared default session, which
    /// would mix the cookies of maps). None when no web view engine is installed.
    static std::shared_ptr<platform::WebsiteDataStore> dataStore(const Map& map);
    /// The current map's store, or the engine's default store without a current map.
    std::shared_ptr<platform::WebsiteDataStore> currentMapDataStore() const;
    /// The store of every map of the map list (the current map's alone while the list
    /// has not been read); none without a web view engine.
    std::vector<std::shared_ptr<platform::WebsiteDataStore>> dataStoresOfAllMaps() const;
    /// The map on show (none when the database could not be read).
    std::optional<Map> currentMap() const;
    /// Switches the graph to `mapId` for an opening that shows its own page afterwards.
    void switchToMapForProgrammaticOpen(std::int64_t mapId);
    /// Drops the store object kept for a map that is gone.
    static void forgetDataStore(std::int64_t mapId);

    // ---- Map-level edits (BrowserViewModelMapReset.cpp) ---------------------------------
    /// Destroys the web views bound to pages of these site nodes (and those pooled for
    /// them) and drops their navigation state; the pages keep their binding ids.
    void tearDownBoundWebViews(const std::vector<Uuid>& siteNodeIds);
    /// Moves a topic to another live map (the graph shows that map). The web views of
    /// its pages go; the source map's history pointer leaves the moved nodes unless it
    /// still names a live node; when the viewer showed the topic it follows the copy.
    void moveBranchToMap(const Uuid& branchId, std::int64_t toMapId);
    /// Turns a topic into a new map of its own, named after it ("Untitled" when no topic
    /// has the id), and shows that map. The source map's history pointer leaves the
    /// topic's nodes, the history names the copies, and when the viewer showed the topic
    /// it follows the copy of the node on show (BrowserViewModelTopicUpgrade.cpp).
    void upgradeBranchToMap(const Uuid& branchId);
    /// Deletes a map other than the default one for good: its web views go at once,
    /// the map leaves the graph (the default map shows when it was current), and once
    /// the database has removed it its website data goes too. `done` (main thread) gets
    /// an empty text on success, else why it failed (the map is back). False when refused.
    bool deleteMap(std::int64_t mapId, std::function<void(const std::string& error)> done = {});
    /// Empties the default map: its topics and history go for good and its website data
    /// is wiped. `done` as for `deleteMap`; a failure leaves the topics as stored.
    void resetDefaultMap(std::function<void(const std::string& error)> done = {});
    /// Wipes every website data type of the default map's store.
    void clearDefaultMapSession();
    /// Closes every open topic of the map (recoverable through the timeline).
    void closeAllOpenTopics(std::int64_t mapId);
    /// Removes the website data stores of maps the database no longer holds; does
    /// nothing when the maps cannot be read or none is known.
    void sweepOrphanedWebsiteDataStores();
    /// The page-opening task of the latest map switch (done when none is pending).
    bool hasPendingMapSwitchLoad() const;

    // ---- Load entry points and page commands (BrowserViewModelLoading.cpp) ----------
    void loadURL(const std::string& urlText, bool isNewSearch = false,
                 const std::optional<std::string>& originSearchQuery = std::nullopt,
                 LoadRequester requester = LoadRequester::user);
    void loadURLInBranch(const std::string& urlText, const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                         const std::optional<std::string>& originSearchQuery = std::nullopt,
                         LoadRequester requester = LoadRequester::user);
    std::optional<SiteNode> findExistingSiteNode(const std::string& urlText, const Uuid& branchId,
                                                 const std::optional<Uuid>& subtopicId) const;
    void startProbeFromSiteNode(const std::string& urlText, const SiteNode& siteNode, const Uuid& branchId,
                                const std::optional<std::string>& originSearchQuery = std::nullopt);
    /// The web view shown in the page pane now (the probe, else the active one).
    platform::WebViewPtr visibleWebView() const;
    void reload();
    void hardReload();
    void stopLoading();
    /// The file name offered when saving the page on show (a single-file web archive).
    std::optional<std::string> suggestedSaveName() const;
    /// Saves the page on show as a single-file web archive at `file`. The file keeps
    /// whatever marks the desktop puts on downloaded files.
    void saveCurrentPage(const std::filesystem::path& file, std::function<void(bool)> completion = {});
    /// Whether the next finished load of `webView` came from a reload that skipped the cache.
    bool isHardReloading(const platform::WebView& webView) const;
    void startLoadingValidationTimer();
    void refreshLoadingState();
    /// Whether an address may be loaded for this requester.
    static bool isLoadAllowed(const Url& url, LoadRequester requester);

    // ---- Activation (BrowserViewModelActivation.cpp) ----------------------------------
    void activateExistingNode(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId);
    platform::WebViewPtr getOrEnsureWebView();
    void handleBeginClick();
    WebViewActivationResult tryActivateExistingWebView(const Url& url, const SiteNode& node);
    static std::optional<int> findInBackForwardList(const platform::WebView& webView, const std::string& targetNormalized);
    void completeInstantSwitch();
    void emitTileClickOnActive(const std::optional<Uuid>& pageId, const Url& url, const Uuid& siteNodeId);
    void createWebViewAndLoad(const Url& url, const SiteNode& node);
    /// Carries out a side effect of the navigation state store.
    void handle(const NavigationSideEffect& effect);
    /// The graph's live copy of a site node (live node in a live topic, any map).
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId);

    // ---- Closing pages and site nodes (BrowserViewModelClosing.cpp) ----------------------
    /// Records a user visit to the site node (raises its maturity).
    void noteUserVisit(const Uuid& siteNodeId);
    /// Closes one page of a site node: soft-deletes it at once, destroys its web view and
    /// saved state, and moves the last viewed page to the remaining page visited most
    /// recently. With no live page left the whole site node closes (loading the parent it
    /// hands back). Answers the updated site node, or none when the site node closed.
    std::optional<SiteNode> removePageFromNode(const SiteNode& siteNode, const Uuid& pageId);
    /// Closes a site node (with its subtree when asked): its web views go and its rows are
    /// soft-deleted at once. When it was the current one and `navigate` is set, history
    /// goes back when it can; else the parent comes back for the caller to load; else
    /// nothing stays current. Answers that parent, or none.
    std::optional<SiteNode> closeSiteNode(const SiteNode& siteNode, bool includeSubtree, bool navigate);
    /// Closes every sibling of the site node, each with its subtree, without navigating.
    void closeSiblingNodes(const SiteNode& siteNode);
    /// Opens a page of the site node: the target, else the ledger's last page of the node,
    /// else its last viewed page, else its page visited most recently. `skipTouch` leaves
    /// the topic's last interaction alone.
    void loadPageFromNode(const SiteNode& node, const std::optional<Url>& targetURL, bool skipTouch);
    /// Switches the viewer at once to a live web view of the node showing that page;
    /// false (and nothing changes) when there is none.
    bool instantActivateIfCached(const SiteNode& node, const std::optional<Url>& targetURL);
    /// Opens the page of a startup tile: switches to its map when needed, then shows it
    /// (its live web view at once when it has one). A page no live site node holds is ignored.
    void openStartupTile(const Uuid& pageId);
    /// Loads the address in the page on screen, within the site node, instead of opening
    /// another web view; false (nothing done) without a page on screen.
    bool roamActiveWebViewToURL(const Url& url, const SiteNode& node);
    /// With no site node current, makes a placeholder site node (one about:blank page)
    /// current so the page side can host a pane; otherwise changes nothing.
    void showBrowserPanelForSettings();
    /// Takes the placeholder down again when it is still the current site node. Only the
    /// placeholder counts: a site node of the map whose address is about:blank stays.
    void clearBrowserPanelPlaceholder();
    bool isShowingBrowserPanelPlaceholder() const;

    // ---- Ledger and back/forward (BrowserViewModelHistory.cpp) -------------------------
    std::optional<NavigationHistoryEntry> currentNavigationEntry();
    std::optional<Url> ledgerRestoreURL(const Uuid& siteNodeId);
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId, bool lineageSpawn = false);
    void navigateInHistory(HistoryDirection direction,
                           const std::optional<db::SQLiteHistoryEntry>& targetEntry = std::nullopt);
    void navigateBack() { navigateInHistory(HistoryDirection::back); }
    void navigateForward() { navigateInHistory(HistoryDirection::forward); }
    bool canNavigateInDirection(HistoryDirection direction);
    /// The same, from a trail already read.
    bool canNavigateInDirection(HistoryDirection direction, const TrailSnapshot& trail);
    /// The live site node of a ledger entry; a deleted one is brought back with the
    /// pages that were deleted with it.
    std::optional<SiteNode> findOrRecreateSiteNode(const NavigationHistoryEntry& entry);
    void refreshActiveWebViewNavState();
    void refreshActiveWebViewNavState(const TrailSnapshot& trail);
    void recomputePageFlow();

    // ---- Site-node stepping (BrowserViewModelSiteNodeHistory.cpp) ------------------------
    TrailSnapshot orderedTrail();
    std::pair<std::vector<SiteNodeHistoryStep>, int> collapsedSiteNodeHistory(
        const std::optional<TrailSnapshot>& snapshot = std::nullopt);
    void refreshSiteNodeStepFlags();
    void refreshSiteNodeStepFlags(const TrailSnapshot& trail);
    /// Jumps to the site node the current one was spawned from (back) or spawned (forward).
    /// Answers whether there was such a site node.
    bool performLineageJump(HistoryDirection direction);
    void activateSiteNodeStep(const SiteNodeHistoryStep& step, HistoryDirection direction);
    Published<bool> canStepBackSiteNode{false};
    Published<bool> canStepForwardSiteNode{false};
    std::optional<std::int64_t> lineageBackDestinationId;
    std::optional<std::int64_t> lineageForwardDestinationId;
    /// A request to the map to focus this site node.
    Published<std::optional<Uuid>> mindmapFocusRequest;

    // ---- The active web view's own back and forward (BrowserViewModelBackForward.cpp) ----
    /// Back in the active web view's own list; without one, a step back through the ledger.
    void activeWebViewGoBack();
    /// Forward in the active web view's own list; without one, a step forward through the ledger.
    void activeWebViewGoForward();
    /// Marks a step the application starts inside a web view's own list, for one second.
    void markConventionalBackForward(const platform::WebView& webView);
    bool isConventionalBackForward(const platform::WebView& webView) const;
    Published<bool> activeWebViewCanGoBack{false};
    Published<bool> activeWebViewCanGoForward{false};

    // ---- Hot restore (BrowserViewModelHotRestore.cpp) ------------------------------------
    /// Saves the page's back/forward state and a still image of its web view.
    void captureStateForHotRestore(const Uuid& pageId, const platform::WebViewPtr& webView);
    /// Saves every live web view bound to a page; the window calls it when it closes
    /// or loses the focus. Answers how many pages had their state saved.
    int captureAllActiveWebViewsForHotRestore();
    /// The live page with this id and its site node (live topics and site nodes only).
    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const;
    /// The first live page of a live site node in a live topic that `matches`, with its node.
    std::optional<std::pair<Page, SiteNode>> findLivePage(const std::function<bool(const Page&)>& matches) const;
    Published<bool> isHotRestoring{false};
    /// The encoded snapshot (JPEG) shown while a restored page draws itself.
    Published<std::optional<std::string>> previewScreenshot;

    // ---- Background loading and prewarm (BrowserViewModelPrewarm.cpp) -------------------
    /// Loads a page off-screen in a pooled web view bound to it; answers the entry id,
    /// or none when nothing was done (already live, active, refused, or too many warm).
    std::optional<Uuid> loadPageInBackground(const Page& page, const SiteNode& node);
    /// Queues a background load; requests run one after another on later turns.
    void enqueuePrewarm(const Uuid& pageId, const Uuid& siteNodeId, const Uuid& branchId);
    /// At most this many web views are kept warm at once.
    static constexpr std::size_t kMaxWarmWebViews = 6;

    // ---- The bound on live web views (BrowserViewModelWebViewBound.cpp) -----------------
    /// How many web views may be warm now: warm views count against the bound.
    std::size_t maxWarmWebViews() const;
    /// The scroll position a page answered, when it is a sound one (not the top).
    static std::optional<PageStateCache::ScrollPosition> scrollPositionFrom(const platform::JavaScriptResult& result);
    /// A closed topic comes back as copies under fresh ids: each page of `copy` takes
    /// the saved state and scroll position of the page of `historical` at its address,
    /// so it shows again where it was, from the page-state cache.
    void carryPageStatesToCopy(const SiteNode& historical, const SiteNode& copy);

    // ---- History remaps after merges and reorganisations (BrowserViewModelRemaps.cpp) ----
    void updateHistoryAfterMerge(const MindmapGraph::MergeResult& result);
    void updateHistoryAfterMakeTopic(const MindmapGraph::MakeTopicResult& result);
    /// After an approved reorganisation: where its site nodes and pages now stand.
    void updateHistoryAfterAssistReorg(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                       const std::unordered_map<Uuid, Uuid>& pageMapping);

    // ---- AI backend (BrowserViewModelAIBackend.cpp) -------------------------------------
    std::shared_ptr<AIBackend> makeAIBackend();
    std::shared_ptr<AIBackend> ensureAIBackend();
    void reloadAIBackend();
    /// Runs the model availability check for the current backend and publishes its
    /// notice in `SettingsManager::modelFallbackNotice`. Returns at once.
    void runModelAvailabilityCheck();
    /// Asks the current backend (built on demand) to analyse a page: its HTML, or,
    /// when the user limits what is sent to the AI, its title, description and
    /// address. The current map's live topics are offered for matching. Never throws:
    /// none when there is no backend or the request failed (logged).
    platform::Task<std::optional<PageAnalysis>> requestPageAnalysis(Url url, std::string html, std::string title,
                                                                    std::string metaDescription);
    /// Hooks of the topic-naming service (set by it): queue unnamed topics again.
    std::function<void()> reanalyzeUnnamedTopics = [] {};

    // ---- The topic upkeep's host (BrowserViewModelTopicUpkeep.cpp) -----------------------
    /// A page the map filed as a new page names its topic or titles its record
    /// (`TopicUpkeep::triggerPageAnalysis`).
    platform::Task<void> triggerPageAnalysis(platform::WebViewPtr webView, Url url, Uuid siteNodeId, Uuid branchId);
    /// A page finished loading: the TL;DR card of another page goes.
    void hideTLDRIfDifferentURL(const Url& url);


private:
    class SideEffectSubscriber;

    void observeNotifications();
    /// Restores a new web view from the page's saved state; true when it was applied.
    bool hotRestore(const platform::WebViewPtr& webView, const Url& url, const SiteNode& node);
    void captureLeftPageSoon(const std::optional<SiteNode>& leaving);
    /// Hands the pool the bound of the settings and what it must ask before releasing.
    void configureWebViewBound();
    void unconfigureWebViewBound();
    /// Saves the back/forward list and scroll position of a view the pool releases.
    void keepStateOfReleasedWebView(const Uuid& entryId, const platform::WebViewPtr& view);
    /// Ends a released view's web process once the pool has emptied the view.
    void endProcessOfReleasedWebView(const platform::WebViewPtr& view);
    /// Scrolls a restored page to where it was once it has loaded, unless it moved.
    void scrollWhenLoaded(const platform::WebViewPtr& webView, PageStateCache::ScrollPosition position);
    void loadMindmapGraph();
    void configureWebViewFactory();
    void selectAIBackendAtStartup();
    void watchOnDeviceModel();
    void handleDidSwitchMap(const platform::Notification& notification);
    void openPageAfterMapSwitch(std::int64_t generation, std::int64_t mapId, const std::optional<SiteNode>& target,
                                const std::optional<Url>& targetURL);
    void startProbeNavigation(const Url& url, const ProbeNavigationInfo& info);
    /// Makes the probe navigator and what it reaches of this view model.
    void makeProbeNavigator();
    void standardLoad(platform::WebView& webView, const Url& url);
    /// A pooled or new web view for the load, always in the current map's session: a
    /// pooled one left from another map is destroyed rather than reused.
    WebViewRegistry::CreatedWebView webViewForLoad(const Url& url, const std::optional<Uuid>& siteNodeId);
    void resetLoadingState();
    /// Makes the navigation history over the ledger (BrowserViewModelHistory.cpp).
    void makeNavigationHistory();
    void refreshNavigationFlags();
    void destroyBoundWebView(const Page& page);
    std::optional<Url> defaultPageURL(const SiteNode& node, const std::optional<Url>& targetURL);
    void updateLastViewedPageId(const Url& url, const Uuid& siteNodeId);
    void repointRegistryAfterRemap(const std::unordered_map<Uuid, Uuid>& siteNodeMapping);
    /// Rewrites the ledger's ids after records were copied under new ones.
    void remapLedger(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                     const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// remapLedger, logged as following `after`, then the registry's views follow.
    void remapLedgerAfter(const std::string& after, const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                          const std::unordered_map<Uuid, Uuid>& pageMapping);
    void rewindNavigationPastMovedBranch(std::int64_t sourceMapId, const std::unordered_set<Uuid>& movedSiteNodeIds);
    /// The node on show, when it is a live node of the topic, with its last viewed page.
    struct ViewedNode {
        Uuid siteNodeId;
        std::optional<Uuid> pageId;
    };
    std::optional<ViewedNode> viewedNodeOfBranch(const Uuid& branchId) const;
    /// After a topic left for another map: shows the copy of the node on show once the
    /// current call has returned.
    void activateFollowedCopyLater(const Url& url, const SiteNode& copy, const std::optional<Uuid>& pageId);
    Uuid ensureRegistered(const platform::WebViewPtr& webView);
    std::int64_t currentMapId() const;
    platform::Scheduler& scheduler() const { return platform::Scheduler::main(); }

    StartupEnvironment environment_;
    std::unique_ptr<MindmapGraph> mindmap_;
    WebViewRegistry* registry_ = nullptr;
    std::unique_ptr<NavigationStateStore> navStateStore_;
    std::unique_ptr<NavigationLedger> ledger_;
    std::unique_ptr<NavigationHistory> history_;
    std::shared_ptr<SideEffectSubscriber> subscriber_;
    platform::WebViewPtr fallbackWebView_;
    sigc::signal<void()> objectWillChange_;
    std::vector<platform::ObserverToken> observers_;
    std::optional<std::int64_t> fallbackMapId_;
    /// Without a graph: the map on show, as read at start-up.
    std::optional<Map> fallbackMap_;
    /// Page openings of map switches still to run; they run in switch order.
    int pendingMapSwitchLoads_ = 0;
    platform::ScopedTimer loadingValidationTimer_;
    /// Web views whose current load is a reload that skips the cache, by identity.
    /// (Held weakly: a later view at a gone one's address does not inherit the flag.)
    std::unordered_map<const platform::WebView*, platform::WeakWebViewPtr> hardReloadingWebViews_;
    /// Web views stepping inside their own list at the application's request, with the
    /// number of marks still pending removal.
    std::unordered_map<const platform::WebView*, int> conventionalBackForwardWebViews_;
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
    sigc::connection currentSiteNodeWatch_;
    sigc::connection liveWebViewLimitWatch_;
    sigc::connection currentSiteNodeDelivered_;
    sigc::connection loadingWatch_;
    std::optional<Uuid> previousSiteNodeId_;
    std::optional<Uuid> browserPanelPlaceholderId_;
    platform::LifetimeGuard alive_;
    /// The topic upkeep and what it reaches of this view model (made at construction).
    class UpkeepHost;
    void setupTopicUpkeep();
    std::unique_ptr<TopicUpkeepHost> upkeepHost_;
    std::unique_ptr<TopicUpkeep> topicUpkeep_;
    /// The page filer and what it reaches of this view model (made at construction).
    class FilerHost;
    void setupPageFiler();
    std::unique_ptr<PageFilerHost> filerHost_;
    std::unique_ptr<PageFiler> pageFiler_;
    std::unique_ptr<SemanticMatcher> semanticMatcher_;

    // Probe navigation and page capture
    /// Waits, unless the view model closes first (then it returns at once, so no
    /// capture or intake task is left asleep).
    platform::Task<void> pauseWhileOpen(double seconds);
    /// Returns once the map's topics are in (a background load done), or after a minute.
    platform::Task<void> waitForMapLoad();
    platform::CancellationSource captureTasks_;
public:
    using WebViewPtr = platform::WebViewPtr;

    using AddPageResult = ::ombrel::AddPageResult;
    using ProbePageCreationResult = ::ombrel::ProbePageCreationResult;

    // Lookups (all maps, stored order; copies: ViewModels/Probe/SiteNodeLookups.h).
    std::optional<Branch> findBranchContaining(const Uuid& siteNodeId) const;
    std::vector<Uuid> getDescendantSiteNodeIds(const Uuid& siteNodeId) const;
    std::optional<Page> boundActivePage(const Uuid& siteNodeId, const platform::WebView& webView) const;
    /// Whether the web view shows the page at `pageURL` now (the same page by its
    /// identity). What a web view reports belongs to the page record only while it does.
    static bool showsPage(const platform::WebView& webView, const Url& pageURL);
    using SiteNodeLocation = site_node_lookups::SiteNodeLocation;
    std::optional<SiteNodeLocation> findSiteNodeByIdIncludingDeleted(const Uuid& siteNodeId) const;
    std::optional<SiteNode> findPageByURL(const Url& url, bool scopedToCurrentMap) const;
    std::optional<SiteNode> findChildPageByDomain(const Url& url, const Uuid& parentId, const Uuid& branchId) const;
    std::optional<SiteNode> findPageByDomainInBranchExcluding(const Url& url, const Uuid& branchId,
                                                              const std::optional<Uuid>& excludingPageId) const;

    // Filing.
    std::optional<AddPageResult> addVisitToPage(const Url& url, const Uuid& siteNodeId);
    ProbePageCreationResult createSiteNodeFromProbe(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                    const WebViewPtr& webView);
    ProbePageCreationResult createSiteNodeFromProbeInBranch(const ProbeNavigationInfo& probe, const Url& finalURL,
                                                            const WebViewPtr& webView, const Uuid& branchId);
    /// The title and description read from a loaded page replace the provisional ones.
    void updateExistingPageInfo(const Url& url, const std::string& title, const std::optional<std::string>& description,
                                const Uuid& siteNodeId, const Uuid& pageId);
    /// Records the source of a page's hero image once, writing the row at once.
    void persistHeroImageURL(const std::optional<Url>& heroURL, const Url& pageURL, const platform::WebView& webView);
    static constexpr std::size_t kMaxHeroImageURLLength = 2048;
    static bool isStorableHeroImageURL(const Url& url);
    /// Reads the page's title, description and hero image into its record.
    platform::Task<void> extractPageInfo(WebViewPtr webView, Url url, std::optional<Uuid> siteNodeId);
    /// Records a URL as the site node's last viewed page when it is one of its pages
    /// on the node's own site.
    void updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId);
    /// Gives the page a web view was just filed under (its pending navigation) the
    /// title and description the page reports. When the web view has moved on from
    /// that page, nothing is written, the pending navigation is dropped and the answer
    /// is false.
    bool updatePendingPageInfo(const std::string& title, const std::optional<std::string>& description,
                               const WebViewPtr& webView);
    /// Hands the page's text to the embedding service, which stores its vector off the
    /// main thread (once the map's store has written the page's row).
    void queuePageEmbedding(std::size_t branchIndex, std::size_t nodeIndex, const Uuid& pageId);
    /// The same for the page of a site node found by their ids: after the page's text
    /// changed (an analysis filed, a reload's summary, a TL;DR).
    void queuePageEmbedding(const Uuid& siteNodeId, const Uuid& pageId);
    /// After each save of the graph, pages whose rows are new get their vectors.
    void connectPageEmbeddingUpkeep();
    /// 1.5 s after a page loaded, its screenshot becomes its thumbnail (when the page
    /// is still shown).
    platform::Task<void> runLoadScreenshotTask(WebViewPtr webView, Url url);
    /// 1.5 s after a page loaded, the picture it puts forward becomes its hero image
    /// (tried once more 3 s later when none was found), unless it already has one.
    platform::Task<void> runLoadHeroTask(platform::WeakWebViewPtr webView, Url url);
    /// `delay` seconds from now, the page the web view shows refreshes its thumbnail
    /// and the live tile of its site node (only for the web view on show).
    void captureActiveLiveThumbnail(const WebViewPtr& webView, double delay);
    /// After a live capture: brings the hero image of the page and of its live tile up
    /// to date from the page's HTML; a page whose HTML names another page as itself
    /// has stale metadata, and its server-rendered HTML is asked for once per address.
    platform::Task<void> runLiveHeroRefresh(platform::WeakWebViewPtr webView, Url pageURL,
                                            std::optional<Url> liveKey, std::string screenshot);
    /// The hero image of a page from the HTML its server renders (browser user agent).
    platform::Task<void> runServerHeroTask(Url pageURL, std::optional<Url> liveKey, std::string entry);
    /// The server-rendered HTML of a page: only for http(s) addresses without a query,
    /// a 2xx answer, at most `kMaxServerHTMLBytes` within `kServerHTMLSeconds`.
    static platform::Task<std::optional<std::string>> fetchServerRenderedHTML(Url pageURL);
    /// The request for it: none for an address with a query or not over http(s).
    static std::optional<platform::HttpRequest> serverRenderedRequest(const Url& pageURL);
    static constexpr std::size_t kMaxServerHTMLBytes = 2 * 1024 * 1024;
    static constexpr double kServerHTMLSeconds = 10.0;

    // Settlement.
    /// A load of the web view finished: starts the settle task of its probe, or runs
    /// the page-load work of a bound page.
    void webViewDidFinishLoad(const WebViewPtr& webView);

    // Navigations a web view begins by itself (links, forms, redirects, routes).
    /// Starts a probe for a navigation the web view began by itself (a link, a form).
    void startProbeForNavigation(const WebViewPtr& webView, const Url& url);
    /// Follows the web view's URL, title and loading state; idempotent.
    void setupURLObservation(const WebViewPtr& webView);
    /// Follows a window the user opened from a page as a probe of the opener's site node.
    void adoptPopupWebView(const WebViewPtr& popup, const platform::WebView& opener);


    // Follow-ups of the navigation rules (BrowserViewModelFollowUps.cpp).
    /// Hands the delegate's follow-ups, its map lookups and the navigation state to
    /// this view model, so that clicks and redirects file themselves into the map.
    void connectNavigationFollowUps(BrowserWebViewDelegate& delegate);
    BrowserWebViewDelegate::FollowUps makeNavigationFollowUps();
    /// A click that leaves the site, cancelled in its web view, opens in a new probe web view.
    void loadCrossDomainClickInProbe(const Url& url, const WebViewPtr& from);
    /// A click on a page the map holds switches to it instead of loading it again.
    void activateKnownPageFromClick(const NavigationActionPolicy::KnownPage& page, const WebViewPtr& from);
    /// A probe the rules settled at the page on show is filed now.
    void promoteForceSettledProbe(const WebViewPtr& webView, const Url& current);
    /// A link within the site: the page on show is filed first, then the click runs under a new probe.
    void startInPlaceProbe(const WebViewPtr& webView, const Url& target);
    /// A probe's redirect to another site goes on in a new probe web view.
    void reprobeInterceptedRedirect(const WebViewPtr& webView, const Url& target, const ProbeNavigationInfo& cancelled);
    /// A filed page's script sends it to another site: the target opens in a new probe.
    void reprobeSettledRedirect(const WebViewPtr& webView, const Url& target);
    std::optional<NavigationActionPolicy::KnownPage> knownPageInCurrentMap(const Url& url) const;

    // Addresses handed in from outside (BrowserViewModelExternalURL.cpp).
    /// What the topic-naming service is given for a topic an outside address made.
    struct TopicNamingRequest {
        Uuid siteNodeId;
        Uuid branchId;
        Url url;
        std::string html;
        std::string title;
        std::string metaDescription;
    };
    /// Hook of the topic-naming service (set by it); none: the topic keeps its name.
    std::function<platform::Task<void>(TopicNamingRequest)> analyzeAndNameBranch;
    /// Web pages (http, https) and local files are taken from outside; nothing else.
    static bool isExternalIntakeURL(const Url& url);
    /// Files an address handed in from outside; one that arrives while another is
    /// being filed waits its turn. Other schemes are refused.
    void openExternalURL(const Url& url);
    /// Loads the address in a probe web view and files it once it settles. Answers
    /// the site node on show afterwards.
    platform::Task<std::optional<SiteNode>> handleExternalURL(Url url);
    /// An outside address is being filed now.
    Published<bool> isExternalURLProbing{false};
    /// The site node on show when the intake began.
    std::optional<Uuid> externalProbeOriginPageId;
    static constexpr std::size_t kMaxQueuedExternalURLs = 64;
    /// Posted with {"title", "message"} when a page the user asked for never loaded.
    static constexpr const char* kPageLoadFailedNotification = kPageLoadFailedNotificationName;
    std::size_t queuedExternalURLCount() const { return pendingExternalURLs_.size(); }
    std::optional<NavigationActionPolicy::KnownPage> otherPageInOriginSiteNode(const platform::WebView& view,
                                                                               const Url& url) const;

private:
    void bindWebViewToPage(const WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId);
    Uuid registerInPool(const WebViewPtr& webView);
    platform::Task<void> runExternalIntakes(Url first);
    platform::Task<void> waitForSameSiteIntake(WebViewPtr webView);
    void endExternalIntake(bool keepOrigin);
    /// The map whose session `webView` browses in (none when no map's store is its own).
    std::optional<std::int64_t> mapOfSession(const platform::WebView& webView) const;
    /// Brings back the map an intake's probe browsed in, when the user switched away
    /// meanwhile: the page is filed with the cookies it was loaded with.
    void returnToMapOfProbe(const platform::WebView& probe);
    void fileExternalURLIntoExistingPage(const WebViewPtr& webView, const SiteNode& existing, const Url& settled);
    platform::Task<void> fileExternalURLAsNewTopic(WebViewPtr webView, Url settled, bool timedOut);
    platform::Task<void> fileTimedOutExternalProbe(WebViewPtr webView, Url handedOver);
    /// Whether a click in another web view opened this one lately (taken once).
    bool takeGestureSpawn(const platform::WebView& webView);
    /// Ends a pending background pin by removing its page (a soft delete).
    void removePendingPinPage(const Uuid& pageId);
    void pinPage(const Uuid& siteNodeId, const Uuid& pageId);
    void handlePageLoadFinished(const WebViewPtr& webView, const Url& url);
    /// Keeps the loaded page's single-file web archive in the page cache.
    void captureWebArchive(const WebViewPtr& webView, const Url& url);
    /// A finished load of a bound page: the page cache, the record, the history.
    platform::Task<void> runPageLoadTask(WebViewPtr webView, Url url);
    void handleTitleChange(const std::string& title, const WebViewPtr& webView);
    /// Handles a web view's title change at once, or, when one was handled less than
    /// `kTitleUpdateInterval` ago, once that interval is over with the title it has then:
    /// a page that retitles itself in a loop costs one update an interval.
    void scheduleTitleUpdate(const WebViewPtr& webView);
    void handleLoadingChange(const WebViewPtr& webView);
    void handleURLChange(const WebViewPtr& webView);
    /// The page viewer's live address and title follow the web view it shows while that
    /// view serves the current site node (a move within the site changes no page record).
    void refreshActiveLive(const WebViewPtr& webView, bool titleOnly);

    /// The graph's saves, which let vectors waiting for their page's row be stored.
    sigc::connection pageEmbeddingSaves_;

    /// Web views whose URL, title and loading state are followed, with their last finished URL.
    struct Observed {
        platform::WeakWebViewPtr view;  // a later web view may reuse a gone one's address
        std::vector<sigc::connection> connections;
        bool wasLoading = false;
        /// A load began before the web view had an address: its probe starts with the address.
        bool awaitingURL = false;
        std::optional<Url> lastFinishedURL;
        /// The page a click that opened this web view was made on.
        std::optional<Url> clickedFrom;
        /// When its title was last handled (scheduler clock), and whether a later
        /// change waits for the interval to pass.
        std::optional<double> titleHandledAt;
        bool titleUpdateWaiting = false;
        /// A load began and has not yet committed a page: its response may still be a file.
        bool awaitingResponse = false;
    };
    std::unordered_map<const platform::WebView*, Observed> observed_;
    std::deque<Url> pendingExternalURLs_;
    /// Web views opened for a click in another one, with when (scheduler clock).
    std::unordered_map<const platform::WebView*, double> gestureSpawnWebViews_;
    platform::LifetimeGuard probeAlive_;
    /// What the probe navigator reaches of this view model (BrowserViewModelProbeHost.cpp).
    class ProbeHost;
    std::unique_ptr<ProbeNavigatorHost> probeHost_;
    std::unique_ptr<ProbeNavigator> probes_;
    /// Back and Forward and the web views follow site nodes and pages to their new ids.
    void updateHistoryAfterRefiling(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                    const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// Working files of web archives the engine is still writing; removed at termination.
    std::set<std::filesystem::path> archiveCaptures_;
    void removeUnfinishedArchiveCaptures();
    /// Pages whose server-rendered hero fetch was started and has not failed.
    std::unordered_set<std::string> serverHeroFetched_;

    // Link veil, blank-page recovery, forward clips and page commands
    // (BrowserViewModelVeil.cpp, BrowserViewModelForwardClips.cpp)
public:
    // ---- Pins (BrowserViewModelPins.cpp) ------------------------------------------------
    /// Pins the page of the site node, or unpins it when it is pinned. Unpinning removes
    /// only the pin's own background web view; the page stays in its site node. A closed
    /// page, or a page of a closed site node, is left alone.
    void togglePagePinned(const Uuid& siteNodeId, const Uuid& pageId);
    /// Unpins every pin of the page flow but the one kept.
    void unpinOtherPages(const Uuid& keepingPageId);
    /// Pins the page without announcing it (a web view kept alive for it); true when it
    /// was unpinned and is pinned now.
    bool pinPageIfNeeded(const Uuid& pageId, const Uuid& siteNodeId);
    /// Stamps the site node's pins in the given order.
    void reorderPins(const Uuid& siteNodeId, const std::vector<Uuid>& orderedPageIds);
    /// Whether that page is pinned now.
    bool isPagePinned(const Uuid& siteNodeId, const Uuid& pageId) const;
    /// Pages the user unpinned in this run: a web view kept alive never pins them again.
    std::unordered_set<Uuid> userUnpinnedPageIds;

    // ---- Live pins (BrowserViewModelLivePins.cpp) -------------------------------------
    /// A pinned page whose own web view still shows it: opening it is an instant switch.
    /// Never stored: asked of the page, the pool and the web view's address each time.
    bool isLivePin(const Page& page) const;
    /// A pinned page whose own web view plays sound, whatever it shows now.
    bool isAudibleBoundPin(const Page& page) const;
    /// Whether the page's own web view is the one on screen.
    bool boundWebViewIsActive(const Page& page) const;
    /// What a tile switch does with the web view on screen: kept while a live page of a
    /// live site node owns it, else destroyed.
    WebViewRegistry::DisplacedWebViewDisposition displacedTileSwitchDisposition() const;
    /// The first live site node with a live page bound to that web view.
    std::optional<SiteNode> liveNodeBinding(const Uuid& webViewId) const;
    /// Puts the pin's own web view on screen; without one, opens the page the ordinary way.
    void activateLivePin(const Page& page);
    /// Warms a pin into a background web view of its own.
    void loadPinAsLivePin(const Page& page);
    /// Removes a pin's own background web view (never the one on screen).
    void tearDownLivePinWebView(const Uuid& pageId, const Uuid& siteNodeId);
    /// Whether the page on screen is a pin of the current site node (the pin button).
    bool isActiveLivePinned() const;
    /// The page the pin button acts on: the site node on screen and the address it shows
    /// (the live one, else its last viewed page's), with the live title.
    struct ActivePinTarget {
        Uuid siteNodeId;
        Url url;
        std::optional<std::string> title;
    };
    /// What the pin button would act on now; none without a page on screen.
    std::optional<ActivePinTarget> activePinTarget() const;
    /// The pin button: pins the page on screen (adding it to the site node when it is no
    /// page of it yet) or unpins it. Unpinning never closes the page.
    void toggleActiveLivePin();
    /// The pin button's action on a target read earlier (a click whose pin lands once the
    /// trough has opened): the same, on that site node and address.
    void toggleActivePin(const ActivePinTarget& target);
    /// Appends a new pinned page for `finalURL` to a live site node and writes it at once;
    /// the new page's id, or none when the site node is gone.
    std::optional<Uuid> addPinnedPageToSiteNode(const Uuid& siteNodeId, const Uuid& branchId, const Url& finalURL,
                                                const std::optional<std::string>& title);

    // ---- Pending pins (BrowserViewModelPendingPins.cpp) --------------------------------
    /// A request to bring a pin into sight (trough or dock); `tick` tells two requests
    /// for one page apart.
    struct PinRevealRequest {
        Uuid pageId;
        int tick = 0;
        bool operator==(const PinRevealRequest&) const = default;
    };
    Published<std::optional<PinRevealRequest>> pinRevealRequest;
    /// Pages made for links opened in the background to be pinned, whose web view is
    /// still loading; each ends live, cold or withdrawn.
    Published<std::set<Uuid>> pendingPinPageIds;
    /// Whether a link opened in the background is already a pin (or pending pin) of the
    /// site node.
    BackgroundPinDecision backgroundPinDecision(const Url& url, const Uuid& siteNodeId) const;
    /// Adds a pending pin for the link to the live site node (not written until it ends);
    /// after 20 s still pending it becomes a cold pin. Its id, or none.
    std::optional<Uuid> createPendingPin(const Url& url, const Uuid& siteNodeId);
    /// Ends the pending pin recorded for the web view, if any.
    void resolvePendingPin(const WebViewPtr& webView, PendingPinOutcome outcome);
    /// Ends a pending pin: `live` binds the web view when it still shows the page,
    /// `cold` keeps the pin alone, `discard` closes the page (a soft delete, in memory
    /// and in its row). A pin no longer pending is left alone.
    void applyPendingPinResolution(const Uuid& pageId, PendingPinOutcome outcome, const WebViewPtr& webView);
    /// A link opened in the background from a page (a middle click, a Ctrl-click): it
    /// loads in a web view of its own while the page stays on screen, and becomes a
    /// pending pin of the site node on screen (or reveals the pin it already is).
    void openURLInBackground(const Url& url, const std::optional<Url>& currentWebViewURL);
    /// Once a pin's own web view has loaded it (BrowserViewModelPinMetadata.cpp): the
    /// document's title (else one made from the address) goes on the page, a hero
    /// picture for the address is cached and recorded unless one is already, and the
    /// site node's summary climbs to its topic.
    platform::Task<void> capturePinnedPageMetadata(WebViewPtr webView, Url url, Uuid siteNodeId, Uuid pageId);

    // ---- Freezing a roamed web view (BrowserViewModelFreezing.cpp) -------------------
    struct FrozenPin {
        Uuid pageId;       ///< the page the web view is bound to now
        bool newlyPinned;  ///< a pin was made or set by the freeze
    };
    /// Makes the web view the live pin of the page it shows in the site node (its anchor,
    /// another page of the node, or a new pin for its address), leaving a page the user
    /// unpinned unpinned; none when the view has no address, is not pooled or the site
    /// node is in no topic.
    std::optional<FrozenPin> freezeWebViewAsLivePin(const WebViewPtr& webView, const Uuid& siteNodeId);
    /// A probe settled on the site it started from (not a pin of a background open):
    /// a web view of the landing page that wandered off it is kept as the pin of what it
    /// shows; and when the promotion takes the screen in that site node, the web view it
    /// came from (the window's opener, the page a search was begun from) is kept as a
    /// pin, which Back from the new web view leads to.
    void freezeOnSameDomainPromotion(const WebViewPtr& webView, const Uuid& originId, const ProbeNavigationInfo& probe,
                                     const Url& finalURL);
    /// The pin page the web view on screen was opened from, while it is live.
    std::optional<Page> openerBackPage() const;
    /// Back from a web view without a list of its own that a pin opened: that pin shows
    /// again, and the page left stays as a pin. False when no pin opened it.
    bool stepBackToOpenerPin();

    // ---- Roaming (BrowserViewModelRoaming.cpp) -------------------------------------------
    /// Opens a pin without a live web view of its own in the web view on screen, which
    /// stays bound to its page, and records the visit: no new web view is made. False
    /// (nothing done) without a web view on screen of that site node.
    bool roamActiveWebViewToColdPin(const Page& page, const Uuid& siteNodeId);
    /// Before another page (`incomingURL`) is folded into the site node: its visible page
    /// is pinned, and a web view of it that shows another page is kept as the live pin of
    /// that page, so neither is lost to the incoming one.
    void pinDisplacedVisiblePage(const Uuid& siteNodeId, const Url& incomingURL);

    // ---- One-time pin tips (BrowserViewModelPinTips.cpp) ----------------------------
    /// The page whose pin carries the one-time "opened in a new window" hint; none
    /// when no hint shows.
    Published<std::optional<Uuid>> newWindowPinHintPageId;
    /// The tip to switch to the stacked topic view should show.
    Published<bool> stackViewTipArmed{false};
    /// Shows the hint on the pin a window-opening click left behind, once per
    /// installation; it goes 8 s later unless another replaced it.
    void showOpenInNewWindowPinHint(const Uuid& pageId);
    /// Connects the graph's topic creation to the stack-view tip (again after the graph
    /// is replaced).
    void wireMindmapCallbacks();
    /// Arms the stack-view tip when `created` made the default map's live topics two
    /// and the tip was never seen.
    void armStackViewTipIfNeeded(const Branch& created);
    /// The tip came into view: 8 s later, still armed, it counts as seen and goes.
    void stackViewTipDidAppear();
    /// The user acted on the tip (dismissed it or switched views): seen, and gone.
    void dismissStackViewTip();

private:
    void raisePinReveal(const Uuid& pageId);
    int pinRevealTick_ = 0;

public:
    // ---- Background media (BrowserViewModelBackgroundMedia.cpp) ------------------------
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

    /// While the page on screen is a live video page (a call), its tile and its site
    /// node's live tile are refreshed from it every 8 s (BrowserViewModelVideoTiles.cpp);
    /// a call's frames stay in memory, never on disk. Runs when the web view on screen
    /// changes.
    void updateVideoTileRefresh();
    static constexpr double kVideoTileRefreshSeconds = 8.0;
    bool isRefreshingVideoTile() const { return videoTileRefreshTimer_.isScheduled(); }

private:
    void refreshVideoTile(const platform::WeakWebViewPtr& captured);
    platform::ScopedTimer videoTileRefreshTimer_;
    void watchBackgroundMedia();
    std::set<Uuid> frozenWebViewIds_;
    /// Those the freeze muted (a view muted before stays muted after).
    std::set<Uuid> mutedByFreeze_;
    sigc::connection activeEntryWatch_;
    platform::ObserverToken audioWatch_;

public:
    // ---- Startup tiles (BrowserViewModelStartupTiles.cpp) -----------------------------
    /// Sets or clears the page's start-up flag (only a pinned page can be flagged); with
    /// `warm`, a newly flagged pin is loaded into a background web view at once.
    void setLoadOnStartup(bool flag, const Uuid& pageId, const Uuid& siteNodeId, bool warm);
    /// A page dropped on the dock: pinned and flagged, then put at the slot when given.
    void flagPageForStartup(const Uuid& pageId, const Uuid& siteNodeId, std::optional<long long> insertAtSlot);
    /// Adds the page on screen to the startup set (pinning it first when needed).
    void flagCurrentPageForStartup();
    /// A site node dropped on the dock (BrowserViewModelStartupDock.cpp): its page on
    /// show (the last viewed one, else its first live page) is pinned, flagged and put
    /// at the slot when given.
    void flagSiteNodeForStartup(const Uuid& siteNodeId, std::optional<long long> insertAtSlot);
    /// The page ids of the current map's dock tiles, in display order.
    std::vector<Uuid> currentDockOrderIds() const;
    /// Stamps the startup tiles in the given order.
    void reorderStartupTiles(const std::vector<Uuid>& orderedPageIds);
    /// Loads every page of the startup set into a background web view of its own, each
    /// in its own map's session; pins already bound to a web view are skipped.
    void preloadStartupPins();
    /// Emitted whenever a web view the view model observes shows another address (a pin
    /// may have turned live or cold).
    sigc::signal<void()>& webViewAddressChanged() { return webViewAddressChanged_; }

private:
    void preloadStartupPin(const StartupPreload::Item& item);
    /// The address of the page on screen in the node: the live one, else its last viewed page's.
    std::optional<Url> shownPageURL(const SiteNode& node) const;
    /// The node's first live pinned page that is the page at `url`.
    static std::optional<Page> pinnedPageShowing(const SiteNode& node, const Url& url);
    /// Opens a page the ordinary way after switching to its map.
    void openPageInItsMap(const Uuid& pageId);
    /// The pin's site node: the first in topic order holding a page with the id.
    std::optional<SiteNode> siteNodeHoldingPage(const Uuid& pageId) const;
    /// Writes a changed page at once and tells the views (no debounced save).
    void publishPageChange(const Page& page, const Uuid& siteNodeId);
    bool waitingForMapToPreload_ = false;
    sigc::signal<void()> webViewAddressChanged_;

public:

    /// The veil over the page pane while a clicked link loads.
    Published<bool> isLinkNavigationLoading{false};
    /// The veiled navigation leads into another site node.
    Published<bool> isCrossSiteNodeNavLoading{false};
    /// How long a veil stays up at most without its navigation committing.
    static constexpr double kLinkVeilTimeoutSeconds = 6.0;
    /// How long after a page is shown it is checked for having drawn nothing.
    static constexpr double kGhostBlankDelaySeconds = 2.5;
    /// Answers 1 when the page has no body, or a body without elements and visible text.
    static const char* const kGhostBlankScript;

    /// Shows the veil (again), restarting its time-out.
    void beginLinkNavigationVeil(bool crossSiteNode);
    /// Hides the veil: its navigation committed or failed.
    void clearLinkNavigationVeil();
    /// A navigation of `webView` committed: the veil lifts and, for the view on screen,
    /// a hot restore's still image goes a moment later (once the page has drawn).
    void webViewDidCommit(const platform::WebView& webView);
    static constexpr double kPreviewHoldSeconds = 0.35;
    /// A load of `webView` failed or was cancelled: the loading indication ends.
    void webViewDidFailLoad(const platform::WebView& webView);
    /// Checks, a moment after `webView` is put on screen, that a web page it reports
    /// really drew something; a page left blank is loaded afresh from `url`.
    void scheduleGhostBlankRecovery(const platform::WebViewPtr& webView, const Url& url);

    /// The address a reload asks for: the view's own web address, else the current
    /// site node's last viewed page.
    std::optional<Url> activePageReloadURL(const platform::WebView& webView) const;
    /// Loads the page on show afresh (a new request, so a page left blank recovers).
    void reloadCurrentPage();
    /// Reloads the page on show past every cache.
    void hardReloadCurrentPage();

    /// Remembers that the active list of `webView` must no longer offer its current
    /// forward item: the user left the page for another site node by a click.
    void recordForwardClip(const platform::WebView& webView);
    /// Whether the forward arrow may step forward inside the web view's own list.
    bool nativeForwardAvailable(const platform::WebView& webView);
    bool hasForwardClip(const platform::WebView& webView) const;

    /// The bytes of a saved page (a local ".mhtml" or ".mht" file), shown from the
    /// archive itself; none for any other address, a file that cannot be read or one
    /// larger than `kMaxSavedPageBytes`.
    static std::optional<std::string> readSavedPage(const Url& url);
    static constexpr const char* kSavedPageMimeType = "multipart/related";
    /// The largest archive read on the main thread: a few milliseconds. A larger one is
    /// handed to the web view by its address, which reads it in the web process.
    static constexpr std::uintmax_t kMaxSavedPageBytes = 16u * 1024u * 1024u;

private:
    struct ForwardClip {
        std::uint64_t item = 0;
        std::uint64_t staleSuccessor = 0;
    };
    void dropForwardClipsOfGoneWebViews();
    platform::ScopedTimer linkVeilTimeout_;
    std::unordered_map<Uuid, ForwardClip> forwardClips_;

    // Suggested next sites of a topic (BrowserViewModelSuggestions.cpp)
public:
    /// What a refresh of a scope's suggested sites is asked with.
    using SuggestionScopeInputs = SuggestionRefreshCoordinator::ScopeInputs;
    static constexpr std::size_t kSuggestionProfileSites = 14;
    static constexpr std::size_t kSuggestionProfileCharacters = 140;
    static constexpr std::size_t kServedSuggestions = 5;
    static constexpr std::int64_t kSuggestionFreshSeconds = 86400;
    /// The stored suggestions of a topic (and subtopic) the search window offers, at most
    /// five: the scope's own first, none of a site the topic holds or the user opened.
    /// Rows are read on the suggestions worker.
    platform::Task<std::vector<search::SuggestedSite>> suggestNextSites(Uuid branchId, std::optional<Uuid> subtopicId,
                                                                        bool forceRefresh);
    /// The user opened a suggested site: every suggestion of the topic for that site
    /// (registrable domain) is marked consumed.
    void markSuggestionConsumed(const Uuid& branchId, const std::optional<Uuid>& subtopicId, const Url& url);
    /// The inputs of a refresh of the scope, from the graph and the topic's stored rows;
    /// none without the topic or an AI backend.
    std::optional<SuggestionScopeInputs> suggestionInputs(const Uuid& branchId, const std::optional<Uuid>& subtopicId,
                                                          const std::vector<db::StoredSuggestion>& storedRows) const;
    /// Asks the coordinator for a refresh of the scope's suggested sites (debounced
    /// unless forced), whose inputs are gathered from the graph when it runs.
    void scheduleSuggestionRefresh(const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool force);
    /// Set (tests): receives the refreshes asked for in place of the coordinator.
    std::function<void(const Uuid& branchId, const std::optional<Uuid>& subtopicId, bool force)> refreshSuggestions;
    /// The one refresher of the view model's suggested sites, made on first use; its
    /// `revision` tells the search window that new suggestions landed.
    SuggestionRefreshCoordinator& suggestionCoordinator();
    /// Replaces the refresher (tests: a fake search result page and clock).
    void setSuggestionCoordinator(std::unique_ptr<SuggestionRefreshCoordinator> coordinator) {
        suggestionCoordinator_ = std::move(coordinator);
    }
    static std::string buildSuggestionProfile(const std::vector<SiteNode>& siteNodes);

private:
    std::unique_ptr<SuggestionRefreshCoordinator> suggestionCoordinator_;

public:
    static std::vector<SiteNode> scopedSiteNodes(const Branch& branch, const std::optional<Uuid>& subtopicId);
    /// The rows to show: not consumed, not of a domain in `existingDomains`, the scope
    /// subtopic's first, then the newest; at most `limit`.
    static std::vector<search::SuggestedSite> servePrioritised(const std::vector<db::StoredSuggestion>& rows,
                                                               const std::optional<Uuid>& scopeSubtopicId,
                                                               const std::set<std::string>& existingDomains,
                                                               std::size_t limit);

    // Chat suggestions of a topic (BrowserViewModelChatSuggestions.cpp)
public:
    using ChatSuggestionScopeInputs = SuggestionRefreshCoordinator::ChatScopeInputs;
    /// The debounces of a chat refresh: asked by a forced suggestion refresh, and by
    /// everything else that asks (new content in the topic).
    static constexpr double kForcedChatSuggestionDebounceSeconds = 1.0;
    static constexpr double kChatSuggestionDebounceSeconds = 30.0;
    /// Whether the current AI backend runs the agent loop and can be used now: then a
    /// topic's suggestions come from the chat refresh.
    bool chatSuggestionsAvailable() const;
    /// Asks the coordinator for a chat refresh of the topic `debounceSeconds` from now,
    /// its inputs gathered from the graph when it runs.
    void scheduleChatSuggestionRefresh(const Uuid& branchId, bool bypassThrottle, double debounceSeconds);
    /// The inputs of a chat refresh of the topic, given its stored site suggestions; none
    /// for a topic gone or closed, without a live site node or still being named, or
    /// without an available backend that runs the agent loop.
    std::optional<ChatSuggestionScopeInputs> chatSuggestionInputs(
        const Uuid& branchId, const std::vector<db::StoredSuggestion>& storedRows) const;
    /// Set (tests): receives the chat refreshes asked for in place of the coordinator.
    std::function<void(const Uuid& branchId, bool bypassThrottle, double debounceSeconds)> refreshChatSuggestions;

    // Propagation after a form submitted in a page (BrowserViewModelFormSubmit.cpp)
public:
    static constexpr double kFormSubmitPropagationSeconds = 1.5;
    /// A form was submitted in the page of a web view: its next finished load (no
    /// probe) carries the site node's content up.
    void noteFormSubmitted(const platform::WebView& webView);
    /// The form chain of a web view reached a finished page: the propagation of its
    /// site node is scheduled (nothing for a web view with no form submitted).
    void formChainFinished(const platform::WebView& webView);
    /// Propagates the site node's summary to its topic (refinement and suggestion
    /// refreshes asked) 1.5 s from now; a newer call for the same topic replaces a
    /// waiting one, so a burst of submissions gives one propagation, for the last.
    void scheduleFormSubmitRefinement(const Uuid& siteNodeId, const Uuid& branchId);
    bool hasPendingFormSubmitRefinement(const Uuid& branchId) const {
        return pendingFormSubmitRefinementTasks_.count(branchId) > 0;
    }

private:
    std::unordered_map<Uuid, std::shared_ptr<platform::CancellationSource>> pendingFormSubmitRefinementTasks_;
    /// Web views whose page submitted a form whose loads have not finished yet.
    std::vector<std::weak_ptr<const platform::WebView>> formChainWebViews_;

public:
    // ---- Drops of site nodes and subtopics (BrowserViewModelDrops.cpp) -----------------
    /// A dropped site node: within its topic it keeps its id and is re-placed; into
    /// another topic it is copied with its subtree under fresh ids. Either way a root
    /// node of the same site at the drop position takes it in instead (a merge). The
    /// web views, the history and the viewer follow the copies.
    void moveSiteNode(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch,
                      const std::optional<Uuid>& toSubtopicId, const std::optional<Uuid>& toParentId,
                      const std::optional<Uuid>& beforeSiteNodeId);
    /// A site node dropped past the last entry of a topic's top level: it ends up last
    /// there, detached from any parent and subtopic.
    void appendSiteNodeToTopLevel(const Uuid& siteNodeId, const Uuid& fromBranch, const Uuid& toBranch);
    /// The live root node of the same site at the drop position (the topic's top level
    /// or a subtopic) that a dropped node merges into; none when the drop is a move.
    std::optional<SiteNode> sameDomainMergeTarget(const Uuid& siteNodeId, const Uuid& branchId,
                                                  const std::optional<Uuid>& subtopicId) const;
    /// Folds a site node into another of its topic; the web views of its pages, a web
    /// view that wandered off its page (kept as a live pin of the target), the history
    /// and the viewer follow the target.
    void mergeSiteNodeOnDrop(const Uuid& sourceId, const Uuid& targetId, const Uuid& branchId);
    /// A dropped subtopic: re-placed within its topic, or copied with its content into
    /// another topic (the viewer follows a copied node on show).
    void moveSubtopic(const Uuid& subtopicId, const Uuid& fromBranchId, const Uuid& toBranchId,
                      const std::optional<Uuid>& toParentSubtopicId, const std::optional<Uuid>& beforeSubtopicId);
    /// A site node moved into a subtopic from the canvas's picker: the history, the web
    /// views and the viewer follow the node's new place.
    void followSiteNodeIntoSubtopic(const MindmapGraph::SubtopicFilingResult& result, const Uuid& subtopicId,
                                    const Uuid& branchId);
    /// A subtopic folded into a sibling (from the canvas or the sidebar): the history, the
    /// web views and the viewer follow the copies its site nodes became.
    void followSubtopicMerge(const MindmapGraph::SubtopicMoveResult& result, const Uuid& targetId,
                             const Uuid& branchId);
    /// Whether a subtopic that just took in a site node has what its naming needs from
    /// titles: never named before and holding (itself or nested) a live page with a real title.
    bool shouldAutoNameSubtopic(const Uuid& subtopicId, const Uuid& branchId) const;
    /// Rebuilds the summaries from the subtopic holding the site node up to its topic.
    void reevaluateContainingSubtopicName(const Uuid& siteNodeId);

private:
    /// Moves the web views bound to pages that were copied onto the copies (the page on
    /// screen is not reloaded); answers how many moved.
    std::size_t rebindWebViewsToCopies(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                                       const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// The viewer follows the copy of the node it showed: `operation` names the log line.
    void followCopiedSiteNode(const std::string& operation, const std::optional<Uuid>& shownId,
                              const std::optional<Uuid>& shownPageId, const Uuid& toBranch,
                              const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                              const std::unordered_map<Uuid, Uuid>& pageMapping);
    /// Binds a web view to a page of a site node and relabels its pool entry, the key of
    /// its instant switch and its sound with that node.
    void relabelWebView(const platform::WebViewPtr& webView, const Uuid& entryId, const Uuid& pageId,
                        const Uuid& siteNodeId);

public:
    // ---- Sharing (BrowserViewModelSharing.cpp) ---------------------------------------
    /// The one export state of the run (made on first use).
    SharingViewModel& sharingViewModel();
    /// True while the share sheet is to be shown; the window sets it back when it closes.
    Published<bool> showShareSheet{false};
    /// Starts sharing a topic or a map: resets the export state and shows the sheet.
    void beginShare(SharingViewModel::Subject subject);
    /// Shares the topic of `branchId` (nothing when no topic has it).
    void beginShareBranch(const Uuid& branchId);
    /// The topic holding the site node on show (first in list order), if any.
    std::optional<Branch> currentBranchForSharing() const;
    /// Where a page goes in a share: web pages as they are; the program's own local
    /// documents are left out (a recipient cannot open them).
    static std::optional<Url> shareableURL(const Url& url);

    /// Opens share files and links and imports them (made on first use).
    sharing::ImportCoordinator& importCoordinator();
    /// The share opened and awaiting the user's choice; the window shows the import
    /// sheet while it is set and clears it when the sheet closes.
    Published<std::shared_ptr<const sharing::ShareBundle>> pendingImportBundle;
    /// Raised when the user asks for a share file to open; the window shows the open
    /// dialog and lowers it.
    Published<bool> showOpenShareFilePanel{false};
    /// The name of the map on show; "Default" when no map has the current id.
    std::string currentMapName() const;
    /// Before a share: publishes the topics' local documents that have no public copy
    /// (topic summaries) and answers the public address of each that has one.
    platform::Task<LocalPagePublisher::PublishedAddresses> publishLocalOnlyGeneratedPages(std::vector<Uuid> branchIds);

private:
    void observeSharingNotifications();
    std::unique_ptr<SharingViewModel> sharingViewModel_;
    std::unique_ptr<sharing::ImportCoordinator> importCoordinator_;
};

}  // namespace ombrel
