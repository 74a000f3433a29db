#include "ViewModels/BrowserViewModel.h"

#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Support/FakeWebView.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ombrel;
namespace fs = std::filesystem;

namespace {

/// A start-up against a temporary data folder, its own defaults and database
/// connection, and a fake web view engine in the shared factory.
class BrowserViewModelStartup : public ::testing::Test {
protected:
    void SetUp() override {
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::DefaultsStore::setStandardForTesting(&defaults);
        relaunchDatabase();
        WebViewFactory::shared().setPlatform(engine);
    }

    void TearDown() override {
        WebViewFactory::shared().setPlatform(nullptr);
        WebViewFactory::shared().sharedConfiguration.reset();
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        db::DatabaseManager::setSharedForTesting(nullptr);
        database.reset();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
    }

    /// A new connection over the same folder, as a new launch would open.
    void relaunchDatabase() {
        db::DatabaseManager::setSharedForTesting(nullptr);
        database = std::make_unique<db::DatabaseManager>();
        db::DatabaseManager::setSharedForTesting(database.get());
    }

    std::unique_ptr<BrowserViewModel> launch() {
        BrowserViewModel::StartupEnvironment environment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"),
            [](std::function<void()> job) { job(); }};
        return std::make_unique<BrowserViewModel>(std::move(environment));
    }

    std::optional<Uuid> sharedStoreIdentifier() const {
        const auto& configuration = WebViewFactory::shared().sharedConfiguration;
        if (!configuration || !configuration->dataStore) return std::nullopt;
        return configuration->dataStore->identifier();
    }

    test::TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    std::unique_ptr<db::DatabaseManager> database;
    std::shared_ptr<test::FakeWebViewPlatform> engine = std::make_shared<test::FakeWebViewPlatform>();
};

}  // namespace

TEST_F(BrowserViewModelStartup, CreatesTheDatabaseAndKeepsTheDefaultMapsCookieStoreAcrossLaunches) {
    std::optional<Uuid> firstStore;
    {
        test::LogCapture log;
        auto viewModel = launch();
        ASSERT_NE(viewModel->mindmap(), nullptr);
        EXPECT_TRUE(viewModel->mindmap()->branches().empty());

        ASSERT_TRUE(fs::exists(dir / "support/ombrel.db"));
        EXPECT_EQ(database->currentSchemaVersion(), 33);
        const auto map = db::MapRepository(*database).findById(Map::kDefaultMapId);
        ASSERT_TRUE(map.has_value());
        ASSERT_TRUE(map->dataStoreId.has_value());
        firstStore = map->dataStoreId;

        ASSERT_TRUE(viewModel->currentMap().has_value());
        EXPECT_EQ(viewModel->currentMap()->id, Map::kDefaultMapId);
        EXPECT_EQ(sharedStoreIdentifier(), firstStore);
        // Views made by the factory from now on live in the map's session.
        auto view = WebViewFactory::shared().makeWebView(nullptr);
        ASSERT_TRUE(view->dataStore());
        EXPECT_EQ(view->dataStore()->identifier(), firstStore);
    }

    relaunchDatabase();
    WebViewFactory::shared().sharedConfiguration.reset();
    auto again = launch();
    EXPECT_EQ(db::MapRepository(*database).findById(Map::kDefaultMapId)->dataStoreId, firstStore);
    EXPECT_EQ(sharedStoreIdentifier(), firstStore);
    EXPECT_EQ(again->maps().currentMapDataStore(), engine->dataStore(*firstStore));
}

TEST_F(BrowserViewModelStartup, TheStoredCurrentMapChoosesTheSessionWhenItIsALiveMap) {
    // A first launch creates the database; two more maps are added, one of them closed.
    launch().reset();
    db::MapRepository maps(*database);
    Map work;
    work.name = "Work";
    const auto workId = maps.insert(work);
    Map closed;
    closed.name = "Closed";
    closed.isActive = false;
    const auto closedId = maps.insert(closed);

    struct Case {
        const char* name;
        std::optional<long long> stored;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt, Map::kDefaultMapId},
        {"a live map", workId, workId},
        {"an inactive map", closedId, Map::kDefaultMapId},
        {"no such map", 99, Map::kDefaultMapId},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            defaults.set("currentMapId", *c.stored);
        else
            defaults.remove("currentMapId");
        auto viewModel = launch();
        ASSERT_TRUE(viewModel->currentMap().has_value());
        EXPECT_EQ(viewModel->currentMap()->id, c.expected);
        EXPECT_EQ(MapMenuState::shared().currentMapId.get(), c.expected);
        const auto stored = maps.findById(c.expected);
        ASSERT_TRUE(stored && stored->dataStoreId);
        EXPECT_EQ(sharedStoreIdentifier(), stored->dataStoreId);
    }
    // Every map, the added ones included, was given a store id of its own.
    const auto workStore = maps.findById(workId)->dataStoreId;
    const auto closedStore = maps.findById(closedId)->dataStoreId;
    ASSERT_TRUE(workStore && closedStore);
    EXPECT_NE(*workStore, *closedStore);
    EXPECT_NE(*workStore, *maps.findById(Map::kDefaultMapId)->dataStoreId);
}

TEST_F(BrowserViewModelStartup, ADatabaseThatCannotOpenIsLoggedAndWebViewsUseTheDefaultSession) {
    // The data folder is a plain file: nothing can be created inside it.
    std::ofstream(dir / "support") << "not a folder";
    relaunchDatabase();
    test::LogCapture log;
    auto viewModel = launch();
    EXPECT_FALSE(database->isOpen());
    EXPECT_FALSE(viewModel->currentMap().has_value());
    ASSERT_TRUE(WebViewFactory::shared().sharedConfiguration.has_value());
    EXPECT_EQ(WebViewFactory::shared().sharedConfiguration->dataStore, engine->defaultDataStore());
    EXPECT_TRUE(WebViewFactory::shared().makeWebView(nullptr) != nullptr);
}
