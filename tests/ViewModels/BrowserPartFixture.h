#pragma once

// Shared set-up of the tests of the browser view model's parts against fake hosts: a
// real graph loaded from the map rows of a migrated database in a temporary folder,
// the navigation ledger and its history over the same file (written on the map's
// store, as the program writes them), a private web view pool of fake web views, the
// fake engine's website data stores and the manual clock. No view model.

#include "Database/MapRepository.h"
#include "Database/NavigationHistoryRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Models/Branch.h"
#include "Models/MindmapGraphFixture.h"
#include "Models/SiteNodeLookups.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewFactory.h"
#include "Services/Webviews/WebViewRegistry.h"
#include "Support/FakeWebView.h"
#include "Support/MapMenuStateGuard.h"
#include "Support/SiteNodeBuilders.h"
#include "Platform/Published.h"
#include "ViewModels/History/NavigationHistory.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::test {

class BrowserPartTest : public GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        WebViewFactory::shared().setPlatform(engine);
        db::MapRepository(db).backfillDataStoreIds();
        ledger.open();
    }

    void TearDown() override {
        history.reset();
        registry.reset();
        WebViewFactory::shared().setPlatform(nullptr);
        WebViewFactory::shared().sharedConfiguration.reset();
        GraphTest::TearDown();
    }

    /// Loads the graph from the database's rows (the map rows in place by then), hands
    /// the ledger the map's store and makes the history; new web views browse in the
    /// store of the map on show.
    MindmapGraph& start() { return start(loadGraph()); }
    /// The same over a graph the test made itself (`makeGraph`).
    MindmapGraph& start(MindmapGraph& made) {
        graph = &made;
        ledger.setStoreQueue(
            [g = graph](std::function<void()> job) { g->persistence().runInBackground(std::move(job)); });
        history = std::make_unique<NavigationHistory>(NavigationHistory::Host{
            [this] { return graph; }, ledger, *registry, states, [this] { return graph->currentMapId.get(); },
            currentSiteNode, [this] { return scheduler.monotonicNow(); }, [this] {
                if (historyChanged) historyChanged();
            }});
        platform::WebViewConfiguration configuration;
        if (const auto map = graph->currentMap()) configuration.dataStore = engine->dataStore(*map->dataStoreId);
        WebViewFactory::shared().sharedConfiguration = std::move(configuration);
        return *graph;
    }

    /// A map row named `name` with a store id of its own; its id.
    std::int64_t insertMap(const std::string& name) {
        Map map;
        map.name = name;
        map.dataStoreId = Uuid::random();
        return db::MapRepository(db).insert(map);
    }
    std::optional<Uuid> storeIdOf(std::int64_t mapId) { return db::MapRepository(db).findById(mapId)->dataStoreId; }

    /// A new topic in the current map holding one site node with a page per address.
    SiteNode addSiteNode(const std::string& topic, const std::vector<std::string>& urls) {
        std::vector<Page> pages;
        for (const auto& text : urls) pages.emplace_back(*Url::parse(text), "Page " + text);
        SiteNode node(pages);
        node.lastViewedPageId = pages.front().id;
        graph->createNewBranch(topic, node);
        persist();
        return *findSiteNodeById(node.id);
    }

    /// A second site node in the topic that holds `sibling`.
    SiteNode addSiteNodeBeside(const SiteNode& sibling, const std::string& url) {
        Page page(*Url::parse(url), "Page " + url);
        SiteNode node({page});
        node.lastViewedPageId = page.id;
        graph->addSiteNodeToBranch(topicOf(sibling.id), node);
        persist();
        return *findSiteNodeById(node.id);
    }

    std::optional<SiteNode> findSiteNodeById(const Uuid& id) const {
        return site_node_lookups::findSiteNodeById(*graph, id);
    }

    std::size_t branchIndexOf(const Uuid& siteNodeId) {
        const auto& branches = graph->branches();
        for (std::size_t b = 0; b < branches.size(); ++b)
            for (const auto& node : branches[b].siteNodes)
                if (node.id == siteNodeId) return b;
        ADD_FAILURE() << "site node not found";
        return 0;
    }
    Uuid topicOf(const Uuid& siteNodeId) { return graph->branches()[branchIndexOf(siteNodeId)].id; }
    const Branch& topic(const Uuid& branchId) { return graph->branches()[*graph->branchIndex(branchId)]; }

    /// Writes the graph's pending changes (the ledger's visits join the stored records).
    void persist() {
        graph->flushPendingSave();
        graph->waitForSaveWorker();
    }
    /// Lets the store answer and the main thread take the answer in.
    void settle() {
        graph->waitForSaveWorker();
        scheduler.runUntilIdle();
    }

    /// Pushes a visit of the node's page, past the duplicate window.
    void visit(const SiteNode& node, std::size_t page = 0) {
        scheduler.advance(1.0);
        history->push(node.pages[page].url, node.id, node.pages[page].id, false);
    }
    /// The ledger's rows as stored, once the map's store has written what it was handed.
    db::NavigationHistoryRepository storedLedger() {
        graph->waitForSaveWorker();
        return db::NavigationHistoryRepository(db);
    }
    std::optional<db::SiteNodeRow> storedNode(const Uuid& id) {
        persist();
        return db::SiteNodeRepository(db).findById(id);
    }

    /// Puts the node's page on show as opening it does: a web view of the pool bound to
    /// the page, active, showing it, and the node current.
    std::shared_ptr<FakeWebView> show(const SiteNode& node, std::size_t page = 0) {
        const auto& configuration = WebViewFactory::shared().sharedConfiguration;
        auto view = std::dynamic_pointer_cast<FakeWebView>(
            engine->makeWebView(configuration.value_or(platform::WebViewConfiguration{})));
        view->placedByTest = true;
        const Uuid id = registry->registerWebView(view);
        const Url url = node.pages[page].url;
        graph->bindWebView(id, node.pages[page].id, node.id);
        registry->associateWebViewWithSiteNode(*view, node.id, url);
        registry->setSourceSiteNode(*view, node.id);
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        view->load(url);
        view->finishLoad(url);
        currentSiteNode = *findSiteNodeById(node.id);
        return view;
    }

    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing it, off screen (a pin's own web view).
    std::shared_ptr<FakeWebView> bindInBackground(const SiteNode& node, std::size_t index) {
        return test::bindInBackground(*engine, *registry, *graph, node, index);
    }
    /// The page of the site node bound to the web view (none: a nil id).
    Uuid boundPageOf(const Uuid& siteNodeId, const Uuid& webViewId) {
        return test::boundPageOf(*graph, siteNodeId, webViewId);
    }

    /// A page a part asked the browser to show.
    struct ShownPage {
        std::string url;
        Uuid siteNodeId;
        std::optional<Uuid> pageId;
    };

    MapMenuStateGuard menuState;
    std::shared_ptr<FakeWebViewPlatform> engine = std::make_shared<FakeWebViewPlatform>();
    std::unique_ptr<WebViewRegistry> registry = WebViewRegistry::createForTesting();
    NavigationStateStore states;
    NavigationLedger ledger{db, nullptr};
    Published<std::optional<SiteNode>> currentSiteNode;
    std::unique_ptr<NavigationHistory> history;
    /// Runs when the history says Back, Forward or the steps may lead elsewhere now.
    std::function<void()> historyChanged;
    MindmapGraph* graph = nullptr;
    /// What the part asked of the browser.
    std::vector<ShownPage> shownPages;
    std::vector<Uuid> userVisits;
    std::vector<Uuid> scrollRequests;
};

}  // namespace ombrel::test
