#pragma once

#include "Database/DatabaseMigrator.h"
#include "Database/NavigationHistoryRepository.h"
#include "Models/AIBackendChoice.h"
#include "Services/AI/AIBackend.h"
#include "Services/AI/AIEndpoints.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"
#include "ViewModels/Probe/SiteNodeLookups.h"
#include "ViewModels/Search/SearchModalState.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/WebViews/LiveWebViews.h"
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
class LiveWebViewsHost;
class DropHandler;
class DropHandlerHost;
class MapEditorHost;
class NavigationFollowUps;
class NavigationFollowUpsHost;
class NavigationStateStore;
class PageCapture;
class PageCaptureHost;
class PageFiler;
class PageFilerHost;
class PinKeeper;
class PinKeeperHost;
class SemanticMatcher;
class StartupTiles;
class StartupTilesHost;
class TopicSuggestions;
class TopicSuggestionsHost;
class ShareCoordinatorHost;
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
/// Split by feature: construction (BrowserViewModel.cpp), the maps part's host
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
    /// What is read from and taken of loaded pages: their records' titles and hero
    /// images, thumbnails, hero pictures and live tiles.
    PageCapture& pageCapture() const { return *pageCapture_; }
    /// The open map's topics related to text typed in the search window.
    SemanticMatcher& semanticMatcher() const { return *semanticMatcher_; }
    /// The web views beside the one on screen: hot restore, prewarm, the bound on live
    /// web views and the silencing of background media.
    LiveWebViews& liveWebViews() const { return *liveWebViews_; }
    /// The pins of the map's site nodes: pinning, live pins, pending pins and pin tips.
    PinKeeper& pins() const { return *pins_; }
    /// The suggestions of the map's topics: the suggested next sites the search window
    /// offers and the chat suggestions, their stored rows and refreshes.
    TopicSuggestions& suggestions() const { return *suggestions_; }
    /// The startup tiles: the pins flagged to load at start (the startup dock), their
    /// opening and warming, and the tile of a live video page on screen.
    StartupTiles& startupTiles() const { return *startupTiles_; }
    /// The maps: their website data stores, what a map switch shows again, the edits
    /// of whole maps.
    MapEditor& maps() const { return *maps_; }
    /// Drops of site nodes and subtopics, and what follows every reshaping of the map.
    DropHandler& drops() const { return *drops_; }
    /// Sharing topics and maps, and opening shares.
    ShareCoordinator& sharing() const { return *sharing_; }
    /// What a page's own clicks, forms and redirects make the browser do (probes of the
    /// navigations web views begin, known pages, redirects), and the web-view delegate's
    /// follow-ups and map lookups.
    NavigationFollowUps& followUps() const { return *followUps_; }

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);

    /// The map on show (none when the database could not be read).
    std::optional<Map> currentMap() const;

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

    // ---- Live-page lookups (BrowserViewModelLiveWebViews.cpp) --------------------------
    /// The live page with this id and its site node (live topics and site nodes only).
    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const;
    /// The first live page of a live site node in a live topic that `matches`, with its node.
    std::optional<std::pair<Page, SiteNode>> findLivePage(const std::function<bool(const Page&)>& matches) const;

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
    void loadMindmapGraph();
    void configureWebViewFactory();
    void selectAIBackendAtStartup();
    void watchOnDeviceModel();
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
    platform::ScopedTimer loadingValidationTimer_;
    /// Web views whose current load is a reload that skips the cache, by identity.
    /// (Held weakly: a later view at a gone one's address does not inherit the flag.)
    std::unordered_map<const platform::WebView*, platform::WeakWebViewPtr> hardReloadingWebViews_;
    /// Web views stepping inside their own list at the application's request, with the
    /// number of marks still pending removal.
    std::unordered_map<const platform::WebView*, int> conventionalBackForwardWebViews_;
    sigc::connection currentSiteNodeWatch_;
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
    /// The live web views and what they reach of this view model (made at construction).
    class LiveViewsHost;
    void setupLiveWebViews();
    std::unique_ptr<LiveWebViewsHost> liveViewsHost_;
    std::unique_ptr<LiveWebViews> liveWebViews_;
    /// The pins and what they reach of this view model (made at construction).
    class PinsHost;
    void setupPins();
    std::unique_ptr<PinKeeperHost> pinsHost_;
    std::unique_ptr<PinKeeper> pins_;
    /// The page capture and what it reaches of this view model (made at construction).
    class CaptureHost;
    void setupPageCapture();
    std::unique_ptr<PageCaptureHost> captureHost_;
    std::unique_ptr<PageCapture> pageCapture_;
    /// The topics' suggestions and what they reach of this view model (made at construction).
    class SuggestionsHost;
    void setupSuggestions();
    std::unique_ptr<TopicSuggestionsHost> suggestionsHost_;
    std::unique_ptr<TopicSuggestions> suggestions_;
    /// The startup tiles and what they reach of this view model (made at construction).
    class TilesHost;
    void setupStartupTiles();
    std::unique_ptr<StartupTilesHost> startupTilesHost_;
    std::unique_ptr<StartupTiles> startupTiles_;
    /// The web view on screen changed: the tile of a live video page follows it.
    void updateVideoTileRefresh();
    /// The maps part and what it reaches of this view model (made at construction).
    class MapsHost;
    void setupMapEditor();
    std::unique_ptr<MapEditorHost> mapsHost_;
    std::unique_ptr<MapEditor> maps_;
    /// The drop handler and what it reaches of this view model (made at construction).
    class DropsHost;
    void setupDropHandler();
    std::unique_ptr<DropHandlerHost> dropsHost_;
    std::unique_ptr<DropHandler> drops_;
    /// Sharing and what it reaches of this view model (made at construction).
    class SharingHost;
    void setupShareCoordinator();
    std::unique_ptr<ShareCoordinatorHost> sharingHost_;
    std::unique_ptr<ShareCoordinator> sharing_;
    /// The navigation follow-ups and what they reach of this view model (made at construction).
    class FollowUpsHost;
    void setupFollowUps();
    std::unique_ptr<NavigationFollowUpsHost> followUpsHost_;
    std::unique_ptr<NavigationFollowUps> followUps_;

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
    /// Records a URL as the site node's last viewed page when it is one of its pages
    /// on the node's own site.
    void updateLastViewedPageForURL(const Url& url, const Uuid& siteNodeId);

    // Settlement.
    /// A load of the web view finished: starts the settle task of its probe, or runs
    /// the page-load work of a bound page.
    void webViewDidFinishLoad(const WebViewPtr& webView);

    /// Follows the web view's URL, title and loading state; idempotent.
    void setupURLObservation(const WebViewPtr& webView);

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

    /// Web views whose URL, title and loading state are followed, with their last finished URL.
    struct Observed {
        platform::WeakWebViewPtr view;  // a later web view may reuse a gone one's address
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
    std::deque<Url> pendingExternalURLs_;
    platform::LifetimeGuard probeAlive_;
    /// What the probe navigator reaches of this view model (BrowserViewModelProbeHost.cpp).
    class ProbeHost;
    std::unique_ptr<ProbeNavigatorHost> probeHost_;
    std::unique_ptr<ProbeNavigator> probes_;
    /// Working files of web archives the engine is still writing; removed at termination.
    std::set<std::filesystem::path> archiveCaptures_;
    void removeUnfinishedArchiveCaptures();

public:
    // ---- Addresses of web views (BrowserViewModelPageLoad.cpp) ------------------------------
    /// Emitted whenever a web view the view model observes shows another address (a pin
    /// may have turned live or cold).
    sigc::signal<void()>& webViewAddressChanged() { return webViewAddressChanged_; }

private:
    sigc::signal<void()> webViewAddressChanged_;

public:
    // Link veil, blank-page recovery, forward clips and page commands
    // (BrowserViewModelVeil.cpp, BrowserViewModelForwardClips.cpp)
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
};

}  // namespace ombrel
