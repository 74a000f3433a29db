#pragma once

// A browser view model started against a temporary data folder with the manual
// clock as the main scheduler and as the wall clock, a private web view pool and
// fake web views, with builders for the map a navigation starts from.

#include "ViewModels/BrowserViewModel.h"
#include "ViewModels/Probe/ProbeNavigator.h"

#include "Database/DatabaseManager.h"
#include "Models/Branch.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraph.h"
#include "Models/SettingsManager.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ombrel::test {

class ProbeNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pool) pool = WebViewRegistry::createForTesting();
        platform::Scheduler::setMain(&scheduler);
        Date::setNowProviderForTesting(
            [this] { return Date::fromUnixSeconds(1'700'000'000.0 + scheduler.monotonicNow()); });
        platform::DataFolders::overrideForTesting(dir / "support", dir / "config");
        platform::DefaultsStore::setStandardForTesting(&defaults);
        database = std::make_unique<db::DatabaseManager>();
        db::DatabaseManager::setSharedForTesting(database.get());
        WebViewFactory::shared().setPlatform(engine);
        BrowserViewModel::StartupEnvironment environment{
            SandboxMigrationPaths::make(dir / "support", dir / "container"), [](std::function<void()> job) { job(); },
            pool.get()};
        viewModel = std::make_unique<BrowserViewModel>(std::move(environment));
        ASSERT_NE(viewModel->mindmap(), nullptr);
    }

    void TearDown() override {
        viewModel.reset();
        pool.reset();
        scheduler.runUntilIdle();
        WebViewFactory::shared().setPlatform(nullptr);
        WebViewFactory::shared().sharedConfiguration.reset();
        MapMenuState::shared().update({}, Map::kDefaultMapId);
        db::DatabaseManager::setSharedForTesting(nullptr);
        database.reset();
        // The shared settings made over these defaults go with them.
        SettingsManager::resetSharedForTesting();
        platform::DefaultsStore::setStandardForTesting(nullptr);
        platform::DataFolders::overrideForTesting({}, {});
        Date::setNowProviderForTesting({});
        platform::Scheduler::setMain(nullptr);
    }

    MindmapGraph& graph() { return *viewModel->mindmap(); }

    static Url url(const std::string& text) { return *Url::parse(text); }

    static SiteNode node(const std::string& address, std::optional<Uuid> parent = std::nullopt) {
        SiteNode n(std::vector<Page>{Page(url(address), "Title of " + address)});
        n.parentId = parent;
        return n;
    }

    Uuid addTopic(const std::string& name, std::vector<SiteNode> nodes, std::int64_t mapId = 1) {
        Branch branch(name, mapId, 0, 0.0);
        branch.siteNodes = std::move(nodes);
        graph().editBranches([&](std::vector<Branch>& list) { list.push_back(branch); });
        return branch.id;
    }

    std::shared_ptr<FakeWebView> makeView(std::optional<std::string> address = std::nullopt) {
        auto view = std::make_shared<FakeWebView>();
        if (address) view->setUrl(url(*address));
        pool->registerWebView(view);
        return view;
    }

    /// A probe clicked from `origin` in `topic`, the page it came from at `fromHost`.
    ProbeNavigationInfo probeFrom(const SiteNode& origin, const Uuid& topic, const std::string& fromHost,
                                  const std::string& target) {
        ProbeNavigationInfo info;
        info.originSiteNodeId = origin.id;
        info.originBranchId = topic;
        info.clickedFromHost = fromHost;
        info.initialClickURL = url(target);
        info.redirectChain = {url(target)};
        info.startTime = Date::now();
        return info;
    }

    /// Lands the probe at `finalURL`, settles and promotes it.
    std::optional<ProbePromotionResult> land(const std::shared_ptr<FakeWebView>& view,
                                                               const std::string& finalURL) {
        view->setUrl(url(finalURL));
        pool->settleProbe(*view, url(finalURL));
        return viewModel->probes().promoteSettledProbe(view);
    }

    /// Runs the graph's debounced save to its end.
    void runSave() {
        graph().save();
        scheduler.advance(0.6);
        scheduler.runUntilIdle();
        graph().waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    /// Visits in the navigation history of the current map, once the map's store has
    /// written what it was handed.
    std::int64_t historyCount() {
        graph().waitForSaveWorker();
        auto statement = database->prepare("SELECT COUNT(*) FROM navigation_history");
        statement.step();
        return statement.int64(0).value_or(0);
    }

    /// A column of the database once the map's store has run what it was handed (the
    /// scheduler is not advanced: a debounced save stays pending).
    std::optional<std::string> column(const std::string& sql, const Uuid& id) {
        graph().waitForSaveWorker();
        auto statement = database->prepare(sql);
        statement.bind(id);
        if (!statement.step().isRow()) return std::nullopt;
        return statement.string(0);
    }

    platform::ManualScheduler scheduler;
    TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    std::unique_ptr<db::DatabaseManager> database;
    std::shared_ptr<FakeWebViewPlatform> engine = std::make_shared<FakeWebViewPlatform>();
    std::unique_ptr<WebViewRegistry> pool = WebViewRegistry::createForTesting();
    std::unique_ptr<BrowserViewModel> viewModel;
};

}  // namespace ombrel::test
