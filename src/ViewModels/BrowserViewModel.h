#pragma once

#include "Database/DatabaseMigrator.h"
#include "Database/NavigationHistoryRepository.h"
#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/PagePane/LinkVeil.h"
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

class AIBackendSelectorHost;
class BrowserPanelPlaceholder;
class BrowserWebViewDelegate;
class LiveWebViewsHost;
class DropHandler;
class DropHandlerHost;
class HistoryNavigatorHost;
class ExternalURLIntake;
class ExternalURLIntakeHost;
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
class SiteNodeCloser;
class SiteNodeCloserHost;
class TopicUpkeep;
class TopicUpkeepHost;
class ProbeNavigator;
class NavigationLedger;
struct Branch;

namespace platform {
class DefaultsStore;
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
/// known pages and the page pane's web view (…Activation.cpp), the history parts'
/// hosts and the page flow (…History.cpp), and the host of the choice of AI backend
/// (…AIBackend.cpp).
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
        /// Where the AI backends come from: whether the on-device model answers, where
        /// the backends talk to and their HTTP client (the defaults: the program's).
        AIBackendSelector::Environment aiBackends;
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
    /// Moving the viewer through the history: Back and Forward, the site-node steps and
    /// lineage jumps, the arrows of the web view on screen, and their flags.
    HistoryNavigator& historyNavigator() const { return *historyNavigator_; }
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
    /// The intake of addresses handed in from outside (a link at launch, another
    /// program, the file manager): their queue and their filing into the map.
    ExternalURLIntake& externalURLs() const { return *externalURLs_; }
    /// What covers and mends the page pane around a load: the link veil, the forward
    /// items clicks left behind and the recovery of a page left blank.
    LinkVeil& linkVeil() const { return *linkVeil_; }
    /// The choice of AI backend: the current backend, built, rebuilt and swapped as the
    /// settings and the on-device model change.
    AIBackendSelector& aiBackendSelector() const { return *aiBackendSelector_; }
    /// Closing pages and site nodes: their web views and saved states go, and what
    /// comes on screen after.
    SiteNodeCloser& closing() const { return *closing_; }
    /// The placeholder site node the page side shows while it hosts a pane of its own.
    BrowserPanelPlaceholder& browserPanelPlaceholder() const { return *browserPanelPlaceholder_; }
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

    // ---- Opening a site node's page (BrowserViewModelNodeOpening.cpp) --------------------
    /// Records a user visit to the site node (raises its maturity).
    void noteUserVisit(const Uuid& siteNodeId);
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

    // ---- The page flow (BrowserViewModelHistory.cpp) -----------------------------------
    /// The page trough follows the site node on show: its pins in pin order and the page
    /// that counts as on screen (the ledger's current page of the node, else its last
    /// viewed page).
    void recomputePageFlow();

    // ---- Live-page lookups (BrowserViewModelLiveWebViews.cpp) --------------------------
    /// The live page with this id and its site node (live topics and site nodes only).
    std::optional<std::pair<Page, SiteNode>> findPageWithSiteNode(const Uuid& pageId) const;
    /// The first live page of a live site node in a live topic that `matches`, with its node.
    std::optional<std::pair<Page, SiteNode>> findLivePage(const std::function<bool(const Page&)>& matches) const;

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
    sigc::connection currentSiteNodeWatch_;
    sigc::connection currentSiteNodeDelivered_;
    sigc::connection loadingWatch_;
    std::optional<Uuid> previousSiteNodeId_;
    platform::LifetimeGuard alive_;
    /// The choice of AI backend and what it reaches of this view model (made at
    /// construction; declared ahead of the parts that ask it for the backend, so it
    /// outlasts them).
    class AIBackendHost;
    void setupAIBackendSelector();
    std::unique_ptr<AIBackendSelectorHost> aiBackendHost_;
    std::unique_ptr<AIBackendSelector> aiBackendSelector_;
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
    /// The history navigator and what it reaches of this view model (made with the history).
    class NavigatorHost;
    void setupHistoryNavigator();
    std::unique_ptr<HistoryNavigatorHost> navigatorHost_;
    std::unique_ptr<HistoryNavigator> historyNavigator_;
    /// The intake of addresses from outside and what it reaches of this view model
    /// (made at construction).
    class IntakeHost;
    void setupExternalURLIntake();
    std::unique_ptr<ExternalURLIntakeHost> intakeHost_;
    std::unique_ptr<ExternalURLIntake> externalURLs_;
    /// The link veil and what it reaches of this view model (made at construction).
    class VeilHost;
    void setupLinkVeil();
    std::unique_ptr<LinkVeilHost> veilHost_;
    std::unique_ptr<LinkVeil> linkVeil_;
    /// Closing pages and site nodes and what it reaches of this view model (made at construction).
    class CloserHost;
    void setupSiteNodeCloser();
    std::unique_ptr<SiteNodeCloserHost> closerHost_;
    std::unique_ptr<SiteNodeCloser> closing_;
    std::unique_ptr<BrowserPanelPlaceholder> browserPanelPlaceholder_;
    /// The navigation follow-ups and what they reach of this view model (made at construction).
    class FollowUpsHost;
    void setupFollowUps();
    std::unique_ptr<NavigationFollowUpsHost> followUpsHost_;
    std::unique_ptr<NavigationFollowUps> followUps_;

    // Probe navigation and page capture
    /// Waits, unless the view model closes first (then it returns at once, so no
    /// capture or intake task is left asleep).
    platform::Task<void> pauseWhileOpen(double seconds);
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

    /// Posted with {"title", "message"} when a page the user asked for never loaded.
    static constexpr const char* kPageLoadFailedNotification = kPageLoadFailedNotificationName;

private:
    void bindWebViewToPage(const WebViewPtr& webView, const Uuid& pageId, const Uuid& siteNodeId);
    Uuid registerInPool(const WebViewPtr& webView);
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
    // ---- The page pane's commits and failures (BrowserViewModelPageLoad.cpp), reloads
    // and saved pages (BrowserViewModelLoading.cpp) ----------------------------------------
    /// A navigation of `webView` committed: the veil lifts and, for the view on screen,
    /// a hot restore's still image goes a moment later (once the page has drawn).
    void webViewDidCommit(const platform::WebView& webView);
    /// A load of `webView` failed or was cancelled: the veil lifts and, for the view on
    /// screen, the loading indication ends.
    void webViewDidFailLoad(const platform::WebView& webView);

    /// The address a reload asks for: the view's own web address, else the current
    /// site node's last viewed page.
    std::optional<Url> activePageReloadURL(const platform::WebView& webView) const;
    /// Loads the page on show afresh (a new request, so a page left blank recovers).
    void reloadCurrentPage();
    /// Reloads the page on show past every cache.
    void hardReloadCurrentPage();

    /// The bytes of a saved page (a local ".mhtml" or ".mht" file), shown from the
    /// archive itself; none for any other address, a file that cannot be read or one
    /// larger than `kMaxSavedPageBytes`.
    static std::optional<std::string> readSavedPage(const Url& url);
    static constexpr const char* kSavedPageMimeType = "multipart/related";
    /// The largest archive read on the main thread: a few milliseconds. A larger one is
    /// handed to the web view by its address, which reads it in the web process.
    static constexpr std::uintmax_t kMaxSavedPageBytes = 16u * 1024u * 1024u;

private:
    /// Loads the address in the web view as a new request (a page left blank draws again).
    void loadAfresh(platform::WebView& webView, const Url& url);
};

}  // namespace ombrel
