#include "ViewModels/BrowserViewModel.h"

#include "Models/MindmapGraph.h"

#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Services/Webviews/WebViewFactory.h"

namespace ombrel {

using platform::logLine;

namespace {

BrowserViewModel* currentViewModel = nullptr;

/// The user default holding the map that was on show when the user last switched maps.
constexpr const char* kCurrentMapIdKey = "currentMapId";

}  // namespace

BrowserViewModel::BrowserViewModel() : BrowserViewModel(StartupEnvironment{}) {}

BrowserViewModel::BrowserViewModel(StartupEnvironment environment) {
    logLine("🚀 BrowserViewModel initializing...");
    SandboxMigration::migrateSandboxData(environment.sandboxPaths);

    auto& database = db::DatabaseManager::shared();
    if (environment.databaseBackground)
        db::initializeDatabase(database, platform::DefaultsStore::standard(), environment.databaseBackground);
    else
        db::initializeDatabase();
    try {
        db::MapRepository(database).backfillDataStoreIds();
    } catch (const std::exception&) {
        // Maps left without a store id use the default store until the next launch.
    }

    loadMindmapGraph();
    configureWebViewFactory();
    currentViewModel = this;
}

BrowserViewModel::~BrowserViewModel() {
    if (currentViewModel == this) currentViewModel = nullptr;
}

BrowserViewModel* BrowserViewModel::current() { return currentViewModel; }

void BrowserViewModel::loadMindmapGraph() {
    try {
        // Loading publishes the maps and the map on show to the Maps menu.
        mindmap_ = MindmapGraph::load();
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
        MapMenuState::shared().update(std::move(all), currentId);
    } catch (const std::exception& error) {
        logLine(std::string("⚠️ BrowserViewModel: Could not read the maps: ") + error.what());
    }
}

void BrowserViewModel::configureWebViewFactory() {
    try {
        currentMap_ = db::MapRepository(db::DatabaseManager::shared()).findById(MapMenuState::shared().currentMapId.get());
    } catch (const std::exception&) {
        currentMap_.reset();
    }

    platform::WebViewConfiguration configuration;
    configuration.dataStore = currentMapDataStore();
    configuration.userContent = std::make_shared<platform::UserContent>();
    configuration.preferences = std::make_shared<platform::WebViewPreferences>(
        platform::WebViewPreferences{.javaScriptEnabled = true, .javaScriptCanOpenWindowsAutomatically = true});
    WebViewFactory::shared().sharedConfiguration = std::move(configuration);
}

std::shared_ptr<platform::WebsiteDataStore> BrowserViewModel::dataStore(const Map& map) {
    auto* engine = WebViewFactory::shared().platform();
    if (!engine) return nullptr;
    return map.dataStoreId ? engine->dataStore(*map.dataStoreId) : engine->defaultDataStore();
}

std::shared_ptr<platform::WebsiteDataStore> BrowserViewModel::currentMapDataStore() const {
    if (currentMap_) return dataStore(*currentMap_);
    auto* engine = WebViewFactory::shared().platform();
    return engine ? engine->defaultDataStore() : nullptr;
}

// No web view is bound to a page before the web view pool exists, so there is
// nothing to bring forward yet.
void BrowserViewModel::activateWebNotificationOrigin(const Uuid&, const std::string&) {}

}  // namespace ombrel
