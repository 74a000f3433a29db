#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrator.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/MapRepository.h"
#include "MCP/AgentPagePublishing.h"
#include "MCP/MCPErrors.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Models/TopicLookups.h"
#include "Models/SettingsManager.h"
#include "Services/PageStateCache.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Notification.h"
#include "Services/AudioPlaybackService.h"
#include "Services/Embeddings/MiniLMEmbeddingService.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/ThumbnailService.h"
#include "Services/WebNotificationService.h"
#include "ViewModels/SitePermissions/SitePermissionHub.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "ViewModels/Agent/AgentRuntime.h"
#include "ViewModels/Capture/PageCapture.h"
#include "ViewModels/Capture/PageCaptureHost.h"
#include "ViewModels/Chrome/BrowserPanelPlaceholder.h"
#include "ViewModels/Closing/SiteNodeCloser.h"
#include "ViewModels/Closing/SiteNodeCloserHost.h"
#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/Drops/DropHandlerHost.h"
#include "ViewModels/Filing/PageFiler.h"
#include "ViewModels/Filing/PageFilerHost.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Intake/ExternalURLIntake.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/MCP/MCPGraphAdapter.h"
#include "ViewModels/MCP/MCPGraphEditor.h"
#include "ViewModels/Organise/OrganiseFlow.h"
#include "ViewModels/Import/BrowserImportPipeline.h"
#include "ViewModels/Import/ProgramImportSteps.h"
#include "ViewModels/Translation/PageTranslationDriver.h"
#include "ViewModels/Maps/MapEditorHost.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Probe/ProbeNavigator.h"
#include "ViewModels/Shared/ProbeDestination.h"
#include "Sharing/AgentPageStore.h"
#include "ViewModels/Sharing/AgentPages.h"
#include "ViewModels/Startup/StartupTiles.h"
#include "ViewModels/Startup/StartupTilesHost.h"
#include "ViewModels/Suggestions/TopicSuggestions.h"
#include "ViewModels/Suggestions/TopicSuggestionsHost.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"
#include "ViewModels/Upkeep/TopicUpkeepHost.h"
#include "ViewModels/WebViews/LiveWebViewsHost.h"

namespace ombrel {

using platform::logLine;

namespace {

/// The user default holding the map that was on show when the user last switched maps.
constexpr const char* kCurrentMapIdKey = "currentMapId";

}  // namespace

/// Hands the navigation state store's side effects to the view model while it lives.
class BrowserViewModel::SideEffectSubscriber : public NavigationSubscriber {
public:
    explicit SideEffectSubscriber(BrowserViewModel& owner) : owner_(&owner) {}
    void handle(const NavigationSideEffect& effect) override {
        if (owner_) owner_->activation_->handle(effect);
    }
    void detach() { owner_ = nullptr; }

private:
    BrowserViewModel* owner_;
};

namespace {

// The agent pages as the map's agents publish them: the view model's own, for as long as
// they last (a call after they are gone fails as with the map gone).
class AgentPagesForAgents final : public AgentPagePublishing {
public:
    explicit AgentPagesForAgents(AgentPages& pages) : pages_(&pages), alive_(pages.lifetime()) {}
    platform::Task<MCPGraphMutator::PublishedPage> publishPage(Uuid branchId, std::optional<std::string> title,
                                                               std::string html, std::optional<Uuid> updatePageId,
                                                               AgentPageOrigin origin,
                                                               std::optional<Uuid> conversationId) override {
        if (alive_.expired()) throw MCPDispatchError(MCPErrorCode::internalError, "the map is not available");
        auto publishing = pages_->publishPage(branchId, std::move(title), std::move(html), updatePageId, origin,
                                              conversationId);
        co_return co_await publishing;
    }
    platform::Task<void> unpublishPage(Uuid pageId) override {
        if (alive_.expired()) throw MCPDispatchError(MCPErrorCode::internalError, "the map is not available");
        auto takingDown = pages_->unpublishPage(pageId);
        co_await takingDown;
    }

private:
    AgentPages* pages_;
    platform::LifetimeGuard::Token alive_;
};

}  // namespace

BrowserViewModel::BrowserViewModel() : BrowserViewModel(StartupEnvironment{}) {}

BrowserViewModel::BrowserViewModel(StartupEnvironment environment) : environment_(std::move(environment)) {
    registry_ = environment_.registry ? environment_.registry : &WebViewRegistry::shared();
    registry_->stopAudioObserving = [this](const Uuid& entryId) {
        AudioPlaybackService::shared().stopObserving(entryId);
        // The closing view's location requests end with it.
        if (const auto view = registry_->getWebView(entryId); view && sitePermissions_)
            sitePermissions_->webViewClosed(*view);
    };
    sitePermissions_ = std::make_unique<SitePermissionHub>(
        SitePermissionHub::Environment{*registry_, [this] { return visibleWebView(); }});
    translation_ = std::make_unique<PageTranslationDriver>(
        PageTranslationDriver::Environment{[this] { return visibleWebView(); }, {}, nullptr, nullptr, nullptr});
    navStateStore_ = std::make_unique<NavigationStateStore>();
    setupAIBackendSelector();
    // The translation follows the page on show.
    translationFollows_.push_back(objectWillChange_.connect([this] { translation_->follow(); }));
    translationFollows_.push_back(probeWebView.changed().connect([this](const auto&) { translation_->follow(); }));
    translationFollows_.push_back(activeLiveURL.changed().connect([this](const auto&) { translation_->follow(); }));
    translationFollows_.push_back(currentSiteNode.changed().connect([this](const auto&) { translation_->follow(); }));
    // A site's question goes with its page: once another page is on show, so is its banner.
    const auto permissionsFollow = [this](const auto&...) { sitePermissions_->foregroundMayHaveChanged(); };
    permissionFollows_.push_back(objectWillChange_.connect(permissionsFollow));
    permissionFollows_.push_back(probeWebView.changed().connect(permissionsFollow));
    permissionFollows_.push_back(currentSiteNode.changed().connect(permissionsFollow));
    subscriber_ = std::make_shared<SideEffectSubscriber>(*this);
    navStateStore_->subscribe(subscriber_);

    // Asked after the copy: only data that is still missing is worth a prompt.
    const bool earlierDataMissing =
        environment_.migrateEarlierData && environment_.migrateEarlierData(environment_.sandboxPaths);
    const bool showMigrationPrompt =
        earlierDataMissing && !platform::DefaultsStore::standard().boolValue("sandbox.dataMigrated");
    this->showMigrationPrompt = showMigrationPrompt;

    auto& database = db::DatabaseManager::shared();
    if (environment_.databaseBackground)
        db::initializeDatabase(database, platform::DefaultsStore::standard(), environment_.databaseBackground);
    else
        db::initializeDatabase();

    // Start-up's reads never wait for another program's lock here, on the way to the
    // window: what the lock refuses waits for it on the map store's thread.
    database.withoutWaitingForLocks([&] {
        // The ledger's rows are the map store's; the ids it gives out follow the highest
        // stored one, read while start-up may still run SQL here.
        ledger_ = std::make_unique<NavigationLedger>(database, nullptr);
        ledger_->open();
        makeNavigationHistory();

        // The maps (and, without the background read, the map itself) are read as part of
        // start-up; from then on the main thread runs no SQL.
        loadMindmapGraph();
    });
    if (mindmap_)
        ledger_->setStoreQueue([graph = mindmap_.get()](std::function<void()> job) {
            graph->persistence().runInBackground(std::move(job));
        });
    // A web view bound to a page sounds in that page's site node, and no longer in the
    // one it was bound to before.
    if (mindmap_)
        mindmap_->webViewBound().connect([](const Uuid& webViewId, const Uuid& siteNodeId) {
            AudioPlaybackService::shared().updateSiteNodeId(siteNodeId, webViewId);
        });
    if (environment_.guardMainThreadDatabase) database.guardMainThread(true);
    // The parts, each after the parts it holds (HACKING.md, "The browser view model and
    // its parts"): what loads pages first, then what opens them, files them and moves
    // through them, then what hands them pages.
    setupPageCapture();
    setupSuggestions();
    setupPageLoader();
    setupLiveWebViews();
    setupLinkVeil();
    setupPageActivator();
    setupMapEditor();
    // Before the first web view is made, so every view can open the program's documents.
    setupTopicUpkeep();
    setupPageFiler();
    setupPins();
    setupHistoryNavigator();
    makeProbeNavigator();
    setupSiteNodeCloser();
    setupShareCoordinator();
    setupFollowUps();
    setupDropHandler();
    setupExternalURLIntake();
    browserPanelPlaceholder_ = std::make_unique<BrowserPanelPlaceholder>(currentSiteNode);
    configureWebViewFactory();
    setupStartupTiles();
    // What the MCP tools read of the map and the browser.
    mcpGraph_ = std::make_shared<MCPGraphAdapter>(MCPGraphAdapter::Parts{
        [this] { return mindmap(); }, currentSiteNode, activeLiveURL, activeLiveTitle, *registry_, *history_,
        *semanticMatcher_, database, []() -> MiniLMEmbeddingService& { return MiniLMEmbeddingService::shared(); },
        []() -> ThumbnailService& { return ThumbnailService::shared(); }});
    organise_ = std::make_unique<OrganiseFlow>(OrganiseFlow::Environment{
        [this] { return mindmap(); },
        [this](const std::unordered_map<Uuid, Uuid>& siteNodes, const std::unordered_map<Uuid, Uuid>& pages) {
            drops_->updateHistoryAfterAssistReorg(siteNodes, pages);
        },
        [] { return SettingsManager::shared().assistPackUpAfterReorg.get(); }, nullptr, nullptr});
    // What the MCP tools change of the map and the browser, through a user's edits.
    mcpEditor_ = std::make_shared<MCPGraphEditor>(MCPGraphEditor::Parts{
        [this] { return mindmap(); }, currentSiteNode, *topicUpkeep_, *drops_, *sharing_, *organise_, *liveWebViews_,
        *pins_, *activation_, *maps_, *loader_});
    mcpEditor_->setAgentPagePublishing(std::make_shared<AgentPagesForAgents>(*agentPages_));
    setupAgent();
    makeImportPipeline();
    if (!showMigrationPrompt) aiBackendSelector_->selectAtStartup();
    observeNotifications();
    // A map with nothing in it starts at the search.
    if (mindmap_) {
        const auto alive = alive_.token();
        mindmap_->whenLoaded([this, alive, wasLoaded = mindmap_->isLoaded.get()] {
            if (alive.expired()) return;
            // Not while a page is on its way (an address given at launch, a link from outside).
            // The window's built-in start page (an about: address) is no page on its way.
            const auto shown = visibleWebView();
            const auto address = shown ? shown->url() : std::nullopt;
            const bool pageOnItsWay =
                shown && (address ? !probe::isAboutURL(*address) : shown->isLoading());
            if (mindmap_->branches().empty() && !currentSiteNode.get() && !pageOnItsWay) showSearchModal = true;
            reconcilePageStates();
            // Back and Forward may name topics the map only now holds.
            if (!wasLoaded) historyNavigator_->refreshNavigationFlags();
        });
    }
    history_->load();
    // Names waiting for the AI since the last run are refined once the map is in.
    if (mindmap_)
        mindmap_->whenLoaded([this, alive = alive_.token()] {
            if (!alive.expired()) topicUpkeep_->refiner().processQueuedRefinements();
        });
    // Background media with no reason to play are silenced as the page on screen changes.
    liveWebViews_->watchBackgroundMedia();
    // Every assignment of the current site node shows its topic and, on a change of
    // node, forgets the live page state of the node left.
    currentSiteNodeWatch_ = currentSiteNode.willChange().connect([this](const std::optional<SiteNode>& next) {
        if (next && mindmap_) mindmap_->unhideBranchIfHidden(next->id);
        const auto& previous = currentSiteNode.get();
        const auto before = previous ? std::optional<Uuid>(previous->id) : std::nullopt;
        const auto after = next ? std::optional<Uuid>(next->id) : std::nullopt;
        if (before == after) return;
        activeLiveURL = std::nullopt;
        activeLiveTitle = std::nullopt;
    });
    // On the next turn: the trough follows, the page left is kept for hot restore, and
    // a restore preview of the node left goes away.
    currentSiteNodeDelivered_ = currentSiteNode.changed().connect([this](const std::optional<SiteNode>& delivered) {
        const auto id = delivered ? std::optional<Uuid>(delivered->id) : std::nullopt;
        if (previousSiteNodeId_ == id) return;
        // The page on show names the node it now serves (a typed address's new topic
        // included): its address and title were forgotten with the node left.
        if (delivered) loader_->refreshActiveLive(visibleWebView(), false);
        recomputePageFlow();
        if (delivered) suggestions_->noteTopicSwitchForChatSuggestions(*delivered);
        liveWebViews_->siteNodeChanged(previousSiteNodeId_ ? findSiteNodeById(*previousSiteNodeId_) : std::nullopt);
        previousSiteNodeId_ = id;
    });
    loadingWatch_ = isLoadingPage.willChange().connect([this](bool next) {
        if (next && !isLoadingPage.get()) loadProgress = 0.0;
    });
    // Every probe the loads start files itself into the map when it settles.
    probes_->install();
}

BrowserViewModel::~BrowserViewModel() {
    alive_.reset();
    for (auto& follow : translationFollows_) follow.disconnect();
    for (auto& follow : permissionFollows_) follow.disconnect();
    registry_->stopAudioObserving = [](const Uuid& entryId) { AudioPlaybackService::shared().stopObserving(entryId); };
    // The tools' calls find the map gone from here on.
    mcpGraph_.reset();
    mcpEditor_.reset();
    loader_->removeUnfinishedArchiveCaptures();
    // Tasks asleep wake and end: none is left waiting on a clock that may not run again.
    captureTasks_.cancel();
    probes_->cancelAllSettlements();
    currentSiteNodeWatch_.disconnect();
    liveWebViews_->close();
    currentSiteNodeDelivered_.disconnect();
    loadingWatch_.disconnect();
    observers_.clear();
    if (subscriber_) subscriber_->detach();
}

GraphContents* BrowserViewModel::mindmapContents() const { return mindmap_.get(); }

void BrowserViewModel::reconcilePageStates() {
    if (!mindmap_) return;
    std::unordered_set<Uuid> pageIds;
    for (const auto& branch : mindmap_->branches())
        for (const auto& node : branch.siteNodes)
            for (const auto& page : node.pages) pageIds.insert(page.id);
    // A map that holds no page (it may be one that could not be read) drops nothing: the
    // states left are bounded by the cache's own limits.
    if (pageIds.empty()) return;
    PageStateCache::shared().reconcile(pageIds);
}

void BrowserViewModel::loadMindmapGraph() {
    try {
        // Loading publishes the maps and the map on show to the Maps menu.
        if (environment_.loadMapInBackground) {
            // The start-up load: the window and the first page come before it.
            MindmapGraph::Environment graphEnvironment;
            graphEnvironment.backgroundLoadYields = true;
            graphEnvironment.backgroundReadWaitsForRelease = environment_.mapReadWaitsForRelease;
            mindmap_ = MindmapGraph::loadInBackground(std::move(graphEnvironment));
        } else {
            mindmap_ = MindmapGraph::load();
        }
        return;
    } catch (const std::exception& error) {
        logLine(std::string("❌ BrowserViewModel: Could not load the map: ") + error.what());
    }
    // Without a graph the Maps menu still lists what the database holds.
    auto& defaults = platform::DefaultsStore::standard();
    try {
        db::MapRepository maps(db::DatabaseManager::shared());
        auto all = maps.findAll();
        const std::int64_t stored = defaults.integerValue(kCurrentMapIdKey);
        std::int64_t currentId = Map::kDefaultMapId;
        for (const auto& map : all)
            if (stored >= 1 && map.id == stored) currentId = stored;
        for (const auto& map : all)
            if (map.id == currentId) fallbackMap_ = map;
        MapMenuState::shared().update(std::move(all), currentId);
        fallbackMapId_ = currentId;
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ BrowserViewModel: Could not read the maps: ") + error.what());
    }
}

std::optional<Map> BrowserViewModel::currentMap() const {
    if (mindmap_) {
        if (auto map = mindmap_->currentMap()) return map;
        return std::nullopt;
    }
    return fallbackMap_;
}

std::int64_t BrowserViewModel::currentMapId() const {
    if (mindmap_) return mindmap_->currentMapId.get();
    return fallbackMapId_.value_or(Map::kDefaultMapId);
}

void BrowserViewModel::configureWebViewFactory() {
    platform::WebViewConfiguration configuration;
    configuration.dataStore = maps_->currentMapDataStore();
    configuration.userContent = std::make_shared<platform::UserContent>();
    configuration.preferences = std::make_shared<platform::WebViewPreferences>(
        platform::WebViewPreferences{.javaScriptEnabled = true, .javaScriptCanOpenWindowsAutomatically = true});
    auto& factory = WebViewFactory::shared();
    factory.sharedConfiguration = std::move(configuration);
    if (factory.platform()) fallbackWebView_ = factory.makeWebView(nullptr);
}

void BrowserViewModel::observeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // Every orderly end (Quit, Ctrl+Q, a termination signal, the last window closing)
    // keeps the live pages for hot restore in the next run.
    observers_.push_back(center.addObserver(graph_notifications::applicationWillTerminate,
                                            [this](const platform::Notification&) {
                                                liveWebViews_->captureAllActiveWebViewsForHotRestore();
                                                loader_->removeUnfinishedArchiveCaptures();
                                            }));
    observers_.push_back(maps_->observeMapSwitches());
    // The Maps menu asks for a map; the graph switches and announces it.
    observers_.push_back(center.addObserver(MapMenuState::kSwitchToMapNotification, [this](const platform::Notification& n) {
        const auto found = n.userInfo.find("mapId");
        if (found == n.userInfo.end() || !found->is_number_integer()) return;
        if (!mindmap_) return;
        mindmap_->switchToMap(found->get<std::int64_t>());
    }));
    observers_.push_back(center.addObserver(kWebNotificationClickedNotification, [this](const platform::Notification& n) {
        const auto webViewId = n.userInfo.find("webViewId");
        const auto notificationId = n.userInfo.find("notificationId");
        if (webViewId == n.userInfo.end() || !webViewId->is_string() || notificationId == n.userInfo.end() ||
            !notificationId->is_string())
            return;
        if (const auto id = Uuid::parse(webViewId->get<std::string>()))
            activateWebNotificationOrigin(*id, notificationId->get<std::string>());
    }));
    observers_.push_back(center.addObserver(graph_notifications::branchClosed, [this](const platform::Notification& n) {
        const auto found = n.userInfo.find("branchId");
        if (found == n.userInfo.end() || !found->is_string()) return;
        const auto branchId = Uuid::parse(found->get<std::string>());
        if (!branchId) return;
        // The page on show belonged to the closed topic: step back to a live one.
        bool onShowClosed = false;
        if (currentSiteNode.get() && mindmap_)
            if (const auto b = mindmap_->branchIndex(*branchId))
                onShowClosed =
                    topic_lookups::siteNodeIndex(mindmap_->branches()[*b], currentSiteNode.get()->id).has_value();
        historyNavigator_->refreshNavigationFlags();
        if (onShowClosed) historyNavigator_->navigateInHistory(HistoryDirection::back);
    }));
    for (auto& token : aiBackendSelector_->observeSettings()) observers_.push_back(std::move(token));
    for (auto& token : sharing_->observeNotifications()) observers_.push_back(std::move(token));
}

// A notification click brings its page forward, when the pool still holds its web view,
// and hands the page the click.
void BrowserViewModel::activateWebNotificationOrigin(const Uuid& webViewId, const std::string& notificationId) {
    auto view = registry_->getWebView(webViewId);
    if (!view) return;
    if (registry_->getActiveWebView() != view) {
        const auto bound = findLivePage([&](const Page& page) { return page.boundWebViewId == webViewId; });
        if (bound && pins_->isLivePin(bound->first)) {
            pins_->activateLivePin(bound->first);
        } else if (bound) {
            activation_->loadPageFromNode(bound->second, std::nullopt, false);
        } else {
            registry_->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
            probeWebView = nullptr;
            objectWillChange_.emit();
        }
    }
    view->evaluateJavaScript(WebNotificationMessage::clickScript(notificationId));
}

platform::WebViewPtr BrowserViewModel::visibleWebView() const {
    if (probeWebView.get()) return probeWebView.get();
    return registry_->getActiveWebView();
}

void BrowserViewModel::handleBeginClick() {
    showSearchModal = true;
}

}  // namespace ombrel
