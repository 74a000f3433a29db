#pragma once

#include "ViewModels/BrowserViewModel.h"

#include "App/SandboxMigration.h"
#include "Database/DatabaseManager.h"
#include "Database/MapRepository.h"
#include "Database/NavigationHistoryRepository.h"
#include "Models/Branch.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Models/SettingsSecretStore.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/HttpClient.h"
#include "Platform/ManualScheduler.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/PageStateCache.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/LocalHttpServer.h"
#include "Support/LogCapture.h"
#include "Support/SiteNodeBuilders.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace ombrel::test {

/// Secure storage in memory.
class ViewModelSecrets final : public SettingsSecretStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        auto it = items.find(account);
        return it == items.end() ? std::string() : it->second;
    }
    bool write(const std::string& account, const std::string& value) override {
        items[account] = value;
        return true;
    }
    std::map<std::string, std::string> items;
};

/// A browser view model over a temporary data folder with its own database, defaults,
/// settings, a fake web view engine, its own web view pool and the manual clock.
class BrowserViewModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Scheduler::setMain(&scheduler);
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::DefaultsStore::setStandardForTesting(&defaults);
        settings = std::make_unique<SettingsManager>(defaults, secrets, [this] { return developerKey; });
        SettingsManager::setSharedForTesting(settings.get());
        database = std::make_unique<db::DatabaseManager>();
        db::DatabaseManager::setSharedForTesting(database.get());
        WebViewFactory::shared().setPlatform(engine);
        pageStates = std::make_unique<PageStateCache>(dir / "pagestate");
        PageStateCache::setSharedForTesting(pageStates.get());
    }

    void TearDown() override {
        // AI requests still out (a model check) end before the view model goes.
        while (aiClient.activeCount() > 0 && scheduler.waitForPosted(30.0)) scheduler.runUntilIdle();
        viewModel.reset();
        scheduler.runUntilIdle();
        registry.reset();
        PageStateCache::setSharedForTesting(nullptr);
        pageStates.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        WebViewFactory::shared().sharedConfiguration.reset();
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        db::DatabaseManager::setSharedForTesting(nullptr);
        database.reset();
        SettingsManager::setSharedForTesting(nullptr);
        settings.reset();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
        platform::Scheduler::setMain(nullptr);
    }

    /// A new view model over the test's data folder; `readMapInBackground` starts it as the
    /// application does, the map read on the store's thread.
    BrowserViewModel& launch(bool readMapInBackground = false) {
        viewModel.reset();
        registry = WebViewRegistry::createForTesting();
        BrowserViewModel::StartupEnvironment environment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); },
            registry.get()};
        environment.loadMapInBackground = readMapInBackground;
        environment.migrateEarlierData = SandboxMigration::migrateAtStartup;
        environment.aiBackends.onDeviceModelUnavailableReason = onDeviceModel;
        environment.aiBackends.endpoints = [this] { return aiEndpoints; };
        environment.aiBackends.httpClient = &aiClient;
        viewModel = std::make_unique<BrowserViewModel>(std::move(environment));
        return *viewModel;
    }

    MindmapGraph& graph() { return *viewModel->mindmap(); }

    /// A new topic in the current map holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls) {
        const Uuid id = addSiteNodeTopic(graph(), topic, urls);
        persist();
        return *viewModel->findSiteNodeById(id);
    }

    /// A second site node in the topic that holds `sibling`.
    SiteNode addSiteNodeBeside(const SiteNode& sibling, const std::string& url) {
        const Uuid id = test::addSiteNodeBeside(graph(), sibling.id, url);
        persist();
        return *viewModel->findSiteNodeById(id);
    }

    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing `shown` (no address when none).
    platform::WebViewPtr bindNewView(const SiteNode& node, std::size_t index, const std::optional<std::string>& shown) {
        return test::bindNewView(*engine, *registry, graph(), node, index, shown);
    }

    /// Writes the graph's pending changes (the ledger's stacks join the stored records).
    void persist() {
        graph().flushPendingSave();
        graph().waitForSaveWorker();
    }

    std::size_t branchIndexOf(const Uuid& siteNodeId) { return test::branchIndexOf(graph(), siteNodeId); }

    /// Pushes a visit of the node's first page, past the duplicate window.
    void visit(const SiteNode& node, std::size_t page = 0) {
        scheduler.advance(1.0);
        viewModel->history().push(node.pages[page].url, node.id, node.pages[page].id, false);
    }

    /// The ledger's rows as stored, once the map's store has written what it was handed.
    db::NavigationHistoryRepository ledger() {
        if (viewModel && viewModel->mindmap()) graph().waitForSaveWorker();
        return db::NavigationHistoryRepository(*database);
    }
    std::optional<Uuid> currentLedgerPage(std::int64_t mapId = 1) {
        auto row = ledger().getCurrentEntry(mapId);
        return row ? row->pageId : std::nullopt;
    }
    int ledgerRows() { return ledger().getEntryCount().total; }

    platform::ManualScheduler scheduler;
    TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    ViewModelSecrets secrets;
    std::optional<std::string> developerKey;
    std::function<std::optional<std::string>()> onDeviceModel;
    /// Where the view model's AI backends talk to: by default a port where nothing
    /// listens, so no test reaches a real provider.
    AIEndpoints aiEndpoints = [] {
        AIEndpoints e;
        e.anthropicBase = e.openaiBase = e.localModelBase =
            "http://127.0.0.1:" + std::to_string(test::LocalHttpServer::unusedPort());
        e.timeoutScale = 0.1;
        return e;
    }();
    platform::HttpClient aiClient{"OmbrelTests/1"};
    std::unique_ptr<SettingsManager> settings;
    std::unique_ptr<db::DatabaseManager> database;
    std::shared_ptr<FakeWebViewPlatform> engine = std::make_shared<FakeWebViewPlatform>();
    std::unique_ptr<WebViewRegistry> registry;
    std::unique_ptr<PageStateCache> pageStates;
    std::unique_ptr<BrowserViewModel> viewModel;
};

}  // namespace ombrel::test
