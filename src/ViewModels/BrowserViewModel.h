#pragma once

#include "ViewModels/AI/AIBackendSelector.h"
#include "ViewModels/History/HistoryNavigator.h"
#include "ViewModels/History/NavigationHistory.h"
#include "ViewModels/Maps/MapDataStores.h"
#include "ViewModels/Maps/MapEditor.h"
#include "ViewModels/PagePane/LinkVeil.h"
#include "ViewModels/Probe/ProbeNavigatorHost.h"
#include "Models/SuggestedSite.h"
#include "ViewModels/Sharing/ShareCoordinator.h"
#include "ViewModels/WebViews/LiveWebViews.h"
#include "Models/Map.h"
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
#include "Platform/Published.h"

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

class BrowserPanelPlaceholder;
class BrowserWebViewDelegate;
class SitePermissionHub;
class PageTranslationDriver;
class LiveWebViewsHost;
class DropHandler;
class MindmapGraph;
class GraphContents;
class DropHandlerHost;
class HistoryNavigatorHost;
class ExternalURLIntake;
class ExternalURLIntakeHost;
class MapEditorHost;
class MCPGraphAdapter;
class OrganiseFlow;
class AgentRuntime;
class PageToolTargetAdapter;
class MCPGraphEditor;
class NavigationFollowUps;
class NavigationFollowUpsHost;
class NavigationStateStore;
class PageCapture;
class PageCaptureHost;
class PageFiler;
class PageFilerHost;
class PageActivator;
class PageActivatorHost;
class PageLoader;
class PageLoaderHost;
class PinKeeper;
class PinKeeperHost;
class SemanticMatcher;
class StartupTiles;
class StartupTilesHost;
class TopicSuggestions;
class TopicSuggestionsHost;
class SiteNodeCloser;
class SiteNodeCloserHost;
class TopicUpkeep;
class AgentPages;
class AgentPageStore;
class TopicUpkeepHost;
class ProbeNavigator;
class NavigationLedger;
class BrowserImportPipeline;
class ProgramImportSteps;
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
/// Through its parts it carries out the user's requests to load a URL, to open a page
/// the map holds, to step back and forward through the per-map visit ledger, and to
/// switch maps (each map browsing in its own website data store). Its published properties
/// announce a change synchronously (`willChange`) and deliver it on the next main
/// loop turn (`changed`). Main thread only.
///
/// Split by feature: construction (BrowserViewModel.cpp), the maps part's host
/// (…Maps.cpp), the page loader's host (…Loading.cpp), the page activator's host
/// (…Activation.cpp), the history parts' hosts and the page flow (…History.cpp), and
/// the making of the choice of AI backend (…AIBackend.cpp).
class BrowserViewModel {
public:
    /// What the start-up works on; the defaults are the real locations.
    struct StartupEnvironment {
        SandboxMigrationPaths sandboxPaths = SandboxMigrationPaths::standard();
        /// Runs the database's background clean-up; none: a utility worker.
        std::function<void(std::function<void()>)> databaseBackground;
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

    BrowserViewModel();
    explicit BrowserViewModel(StartupEnvironment environment);
    virtual ~BrowserViewModel();
    BrowserViewModel(const BrowserViewModel&) = delete;
    BrowserViewModel& operator=(const BrowserViewModel&) = delete;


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
    Published<std::optional<Uuid>> scrollToSiteNodeId;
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

    std::optional<NewSearchRestore> newSearchRestore;
    /// The topic, subtopic and text of a new search that failed, for the search modal
    /// to open with again; set by the roll-back, taken by the root view.
    using BeginModalRestore = ::ombrel::BeginModalRestore;
    std::optional<BeginModalRestore> beginModalRestore;

    // ---- Construction and owned parts ---------------------------------------------
    /// The loaded map graph (absent only when loading failed).
    MindmapGraph* mindmap() const { return mindmap_.get(); }
    /// The same graph, for the parts that only read it (they need not include the graph's header).
    GraphContents* mindmapContents() const;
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
    /// The pages agents write: their store, toolbar, publication and take-down. The map's
    /// agents write and take down pages through it (`AgentPagePublishing`).
    AgentPages& agentPages() const { return *agentPages_; }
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
    /// Page loading: the load entry points, the load path, reloads and saving, the
    /// loading indication, the load events of web views and the records of pages loaded.
    PageLoader& loader() const { return *loader_; }
    /// Switching the viewer to a page the map holds, the page pane's web view, opening a
    /// site node's page, and the navigation states' side effects.
    PageActivator& activation() const { return *activation_; }
    /// What a page's own clicks, forms and redirects make the browser do (probes of the
    /// navigations web views begin, known pages, redirects), and the web-view delegate's
    /// follow-ups and map lookups.
    NavigationFollowUps& followUps() const { return *followUps_; }
    /// What the MCP tools read of the map and the browser (`ViewModels/MCP/MCPGraphAdapter`);
    /// the registries hold it weakly: it goes with the view model.
    const std::shared_ptr<MCPGraphAdapter>& mcpGraph() const { return mcpGraph_; }
    /// An agent's reorganisation of the map, from its proposal to its commit
    /// (`ViewModels/Organise/OrganiseFlow`).
    OrganiseFlow& organise() const { return *organise_; }
    /// What pages ask of the user (location, notifications) and report of their sound:
    /// the permission banner's queue and the pages' messages.
    SitePermissionHub& sitePermissions() const { return *sitePermissions_; }
    /// The translation of the page on show (`ViewModels/Translation/PageTranslationDriver`).
    PageTranslationDriver& translation() const { return *translation_; }
    /// The in-app agent: its backend, a conversation's tools, the conversation store and
    /// the debug run (`ViewModels/Agent/AgentRuntime`).
    AgentRuntime& agent() const { return *agent_; }
    /// How the MCP tools change the map (`ViewModels/MCP/MCPGraphEditor`); held weakly
    /// by the registries like `mcpGraph()`.
    const std::shared_ptr<MCPGraphEditor>& mcpEditor() const { return mcpEditor_; }
    /// Importing other browsers' bookmarks and tabs into a map: what the import wizard
    /// runs (`ViewModels/Import/BrowserImportPipeline`, made in BrowserViewModelImport.cpp).
    BrowserImportPipeline& importPipeline() const { return *importPipeline_; }

    /// Brings the page bound to `webViewId` to the front and hands it the click of
    /// its notification `notificationId`. A web view that no longer exists is ignored.
    virtual void activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId);

    /// The map on show (none when the database could not be read).
    std::optional<Map> currentMap() const;

    /// The web view shown in the page pane now (the probe, else the active one).
    platform::WebViewPtr visibleWebView() const;
    /// The user asks for the search window.
    void handleBeginClick();
    /// The graph's live copy of a site node (live node in a live topic, any map).
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const;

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


private:
    class SideEffectSubscriber;
    /// What the parts' hosts have in common: this view model, the records it owns, and
    /// the page pane for the parts that put a known page on show
    /// (BrowserViewModelRecordsHost.h).
    template <class Host>
    class HostOf;
    template <class Host>
    class RecordsHost;
    template <class Host>
    class PaneHost;

    void observeNotifications();
    void loadMindmapGraph();
    /// Once the map is in: the saved states of pages no map holds any more are dropped.
    void reconcilePageStates();
    void configureWebViewFactory();
    /// Makes the probe navigator and what it reaches of this view model.
    void makeProbeNavigator();
    /// Makes the navigation history over the ledger (BrowserViewModelHistory.cpp).
    void makeNavigationHistory();
    /// Makes the import pipeline and its steps (BrowserViewModelImport.cpp).
    void makeImportPipeline();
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
    sigc::connection currentSiteNodeWatch_;
    sigc::connection currentSiteNodeDelivered_;
    sigc::connection loadingWatch_;
    std::optional<Uuid> previousSiteNodeId_;
    platform::LifetimeGuard alive_;
    /// The choice of AI backend (made at construction; declared ahead of the parts that
    /// ask it for the backend, so it outlasts them).
    void setupAIBackendSelector();
    std::unique_ptr<AIBackendSelector> aiBackendSelector_;
    // The parts below topic upkeep, declared ahead of it (and of the filer) so they outlast it.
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
    /// The startup tiles over the parts below them, and the change notification and page
    /// trough they ask this view model for (made after the live web views).
    class TilesHost;
    void setupStartupTiles();
    std::unique_ptr<StartupTilesHost> startupTilesHost_;
    std::unique_ptr<StartupTiles> startupTiles_;
    /// Activation of known pages and what it reaches of this view model (made once the
    /// history is; declared ahead of the parts that hold it, so it outlasts them).
    void setupPageActivator();
    std::unique_ptr<PageActivatorHost> activatorHost_;
    std::unique_ptr<PageActivator> activation_;
    /// The maps part and what it reaches of this view model (made at construction).
    class MapsHost;
    void setupMapEditor();
    std::unique_ptr<MapEditorHost> mapsHost_;
    std::unique_ptr<MapEditor> maps_;
    /// The drop handler over the parts below it, and the page trough it asks this view
    /// model for (made at construction).
    class DropsHost;
    void setupDropHandler();
    std::unique_ptr<DropHandlerHost> dropsHost_;
    std::unique_ptr<DropHandler> drops_;
    /// Sharing and the agent pages, over the parts below them (made at construction).
    void setupShareCoordinator();
    std::unique_ptr<ShareCoordinator> sharing_;
    std::unique_ptr<AgentPageStore> agentPageStore_;
    std::unique_ptr<AgentPages> agentPages_;
    /// The history navigator and what it reaches of this view model (made after the maps).
    class NavigatorHost;
    void setupHistoryNavigator();
    std::unique_ptr<HistoryNavigatorHost> navigatorHost_;
    std::unique_ptr<HistoryNavigator> historyNavigator_;
    /// The intake of addresses from outside over the parts below it, and the change
    /// notification and lifetime it asks this view model for (made at construction).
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
    /// Page loading and what it reaches of this view model (made at construction).
    class LoaderHost;
    void setupPageLoader();
    std::unique_ptr<PageLoaderHost> loaderHost_;
    std::unique_ptr<PageLoader> loader_;
    /// The navigation follow-ups and what they reach of this view model (made at construction).
    void setupFollowUps();
    void setupAgent();
    std::unique_ptr<AgentRuntime> agent_;
    /// The page on screen as the agent's page tools reach it.
    std::shared_ptr<PageToolTargetAdapter> pageToolTarget_;
    platform::ObserverToken agentDebugRequests_;
    std::unique_ptr<NavigationFollowUpsHost> followUpsHost_;
    std::unique_ptr<NavigationFollowUps> followUps_;

    // Probe navigation and page capture
    /// Waits, unless the view model closes first (then it returns at once, so no
    /// capture or intake task is left asleep).
    platform::Task<void> pauseWhileOpen(double seconds);
    platform::CancellationSource captureTasks_;
public:
    // Lookups (all maps, stored order; copies: ViewModels/Probe/SiteNodeLookups.h).
    std::optional<Branch> findBranchContaining(const Uuid& siteNodeId) const;
    std::optional<SiteNode> findPageByDomainInBranchExcluding(const Url& url, const Uuid& branchId,
                                                              const std::optional<Uuid>& excludingPageId) const;

    /// Posted with {"title", "message"} when a page the user asked for never loaded.
    static constexpr const char* kPageLoadFailedNotification = kPageLoadFailedNotificationName;

private:
    /// What the probe navigator reaches of this view model (BrowserViewModelProbeHost.cpp).
    class ProbeHost;
    std::unique_ptr<ProbeNavigatorHost> probeHost_;
    std::unique_ptr<ProbeNavigator> probes_;
    std::shared_ptr<MCPGraphAdapter> mcpGraph_;
    std::unique_ptr<OrganiseFlow> organise_;
    std::unique_ptr<SitePermissionHub> sitePermissions_;
    std::unique_ptr<PageTranslationDriver> translation_;
    std::vector<sigc::connection> translationFollows_;
    /// The site permission banner follows the page on show.
    std::vector<sigc::connection> permissionFollows_;
    std::shared_ptr<MCPGraphEditor> mcpEditor_;
    std::unique_ptr<ProgramImportSteps> importSteps_;
    std::unique_ptr<BrowserImportPipeline> importPipeline_;
};

}  // namespace ombrel
