/*
 * Exercises the browser view model's stored navigation history, the ledger: which visits become
 * rows, which map's ledger they land in, and how Back and Forward move its cursor. A test launches
 * a view model, adds site nodes to the graph, records visits, then compares the ledger with
 * published values such as currentSiteNode and pageFlow. Time moves only through the fixture's
 * scheduler and history is stored on a save worker, so a check that depends on either must first
 * advance the one or wait for the other. A relaunch resets viewModel and calls launch() again over
 * the same database and defaults.
 */
#include "BrowserViewModelFixture.h"

#include "Database/NavigationHistoryRepository.h"
#include "ViewModels/Drops/DropHandler.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelLedger : public BrowserViewModelTest {};

}  // namespace

TEST_F(BrowserViewModelLedger, PushGuardsDropRepeatsAndWriteEachVisitToItsTopicsMap) {
    auto& vm = launch();
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/one", "https://a.test/two"});
    // A web view walking the ledger towards page `stepTarget` refuses visits to it.
    const SiteNode stepped = addSiteNode("Stepped", {"https://s.test/"});
    auto stepView = engine->makeWebView({});
    const Uuid stepId = registry->registerWebView(stepView);
    vm.navStateStore().registerWebView(stepId);
    vm.navStateStore().transition(
        stepId, NavigationEvent::userBack({7, stepped.pages[0].url, stepped.pages[0].id, stepped.id}));
    // No branch holds this id, so a push naming it finds no topic and must leave the row count
    // alone.
    const Uuid ghost = Uuid::random();

    // The cases share one ledger and run in order, so expectedRows is the running total and not
    // the rows added by that case. advance is the time in seconds that passes before the push.
    struct Case {
        const char* name;
        double advance;
        Url url;
        Uuid siteNodeId;
        Uuid pageId;
        int expectedRows;
        const char* expectedLog;
    };
    const Url one = a.pages[0].url;
    // The first three cases pin down the half-second window. The repeat 0.3 s after the written
    // visit is dropped by time; the next comes 0.6 s after it and is dropped as the current page
    // instead. The skipped repeat therefore does not restart the window, or the third push, 0.3 s
    // after it, would log the duplicate message again.
    const Case cases[] = {
        {"first visit is written", 1.0, one, a.id, a.pages[0].id, 1, "⏪ Pushed to navigation history"},
        {"repeat within half a second", 0.3, one, a.id, a.pages[0].id, 1, "Skipping duplicate history push within 500ms"},
        {"repeat later is the current page", 0.3, one, a.id, a.pages[0].id, 1, "same page (identity URL match)"},
        {"other page id, same node and URL but the fragment", 1.0, *Url::parse("https://a.test/one#part"), a.id,
         a.pages[1].id, 1, "same SiteNode and URL"},
        {"second page is written", 1.0, a.pages[1].url, a.id, a.pages[1].id, 2, "⏪ Pushed to navigation history"},
        {"site node of no topic", 1.0, *Url::parse("https://x.test/"), ghost, Uuid::random(), 2, "not found in any branch"},
        {"page a ledger step is heading to", 1.0, stepped.pages[0].url, stepped.id, stepped.pages[0].id, 2,
         "backForwarding active to same pageId"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh capture for each case, so a message logged by an earlier push cannot satisfy
        // this one's check.
        test::LogCapture log;
        scheduler.advance(c.advance);
        vm.history().push(c.url, c.siteNodeId, c.pageId, false);
        EXPECT_EQ(ledgerRows(), c.expectedRows);
        EXPECT_TRUE(log.contains(c.expectedLog));
    }
    // Two rows were written and the cursor is on the second, so there is an entry behind it and
    // none ahead.
    EXPECT_TRUE(vm.historyNavigator().canNavigateBack.get());
    EXPECT_FALSE(vm.historyNavigator().canNavigateForward.get());
}

TEST_F(BrowserViewModelLedger, AVisitOfATopicInAnotherMapGoesToThatMapsLedger) {
    launch();
    // The view model is taken down before the second map is inserted, so that the next launch
    // starts with both maps already in the database.
    viewModel.reset();
    Map work;
    work.name = "Work";
    const auto workId = db::MapRepository(*database).insert(work);
    auto& vm = launch();
    const SiteNode home = addSiteNode("Home", {"https://home.test/"});
    // Office is added while the Work map is current, which places it there. Switching back to the
    // default map afterwards is what makes the later visit to Office a visit across maps.
    graph().switchToMap(workId);
    const SiteNode office = addSiteNode("Office", {"https://office.test/"});
    graph().switchToMap(Map::kDefaultMapId);

    test::LogCapture log;
    visit(home);
    visit(office);
    EXPECT_TRUE(log.contains("⏪ Pushed cross-context entry"));
    EXPECT_EQ(currentLedgerPage(Map::kDefaultMapId), home.pages[0].id);
    EXPECT_EQ(currentLedgerPage(workId), office.pages[0].id);
    (void)vm;
}

TEST_F(BrowserViewModelLedger, BackAndForwardMoveThroughTheLedgerWithoutAddingEntries) {
    auto& vm = launch();
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/"});
    const SiteNode c = addSiteNode("Gamma", {"https://c.test/"});
    visit(a);
    visit(b);
    visit(c);
    ASSERT_EQ(ledgerRows(), 3);

    struct Step {
        BrowserViewModel::HistoryDirection direction;
        const SiteNode* lands;
        bool canBack;
        bool canForward;
    };
    using D = BrowserViewModel::HistoryDirection;
    // After three visits the cursor is on Gamma. Two steps back reach Beta and then Alpha, where
    // Back runs out; two steps forward return to Gamma, where Forward runs out. The flags are
    // those expected after the step.
    const Step steps[] = {
        {D::back, &b, true, true},
        {D::back, &a, false, true},
        {D::forward, &b, true, true},
        {D::forward, &c, true, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.lands->pages[0].url.absoluteString());
        vm.historyNavigator().navigateInHistory(step.direction);
        // A full second also takes the push at the end of the loop past the 500 ms duplicate
        // window, so that guard alone cannot explain an unchanged row count.
        scheduler.advance(1.0);
        EXPECT_EQ(currentLedgerPage(), step.lands->pages[0].id);
        ASSERT_TRUE(vm.currentSiteNode.get());
        EXPECT_EQ(vm.currentSiteNode.get()->id, step.lands->id);
        EXPECT_EQ(vm.scrollToSiteNodeId.get(), step.lands->id);
        EXPECT_EQ(vm.historyNavigator().canNavigateBack.get(), step.canBack);
        EXPECT_EQ(vm.historyNavigator().canNavigateForward.get(), step.canForward);
        // The page is on show in the active web view.
        auto active = registry->getActiveWebView();
        ASSERT_TRUE(active);
        auto* fake = static_cast<test::FakeWebView*>(active.get());
        ASSERT_FALSE(fake->loadedUrls.empty());
        EXPECT_EQ(fake->loadedUrls.back(), step.lands->pages[0].url.absoluteString());
        // The step's own arrival (a tile click or a settled load) writes no entry.
        vm.history().push(step.lands->pages[0].url, step.lands->id, step.lands->pages[0].id, false);
        EXPECT_EQ(ledgerRows(), 3);
    }
}

TEST_F(BrowserViewModelLedger, LegacyStacksAreImportedOnceAndABadStackIsDroppedAlone) {
    // A profile whose map holds the visited node, from before the ledger was stored.
    launch();
    const SiteNode old = addSiteNode("Old", {"https://old.test/"});
    viewModel.reset();
    scheduler.runUntilIdle();
    // Clearing the marker makes the next launch treat the profile as not yet migrated and read the
    // old stacks.
    defaults.remove("navigation.migratedToSQLite");

    const nlohmann::json good = {{"pageId", old.pages[0].id.toString()}, {"siteNodeId", old.id.toString()},
                                 {"url", "https://old.test/"}, {"timestamp", 700000000.0}};
    nlohmann::json bad = good;
    // Without its site node id the entry is incomplete. It sits in the back stack, while the
    // current entry is stored under a key of its own and must still come through.
    bad.erase("siteNodeId");
    // A visit of a node the map never held is left out rather than stored naming it.
    nlohmann::json unknown = good;
    unknown["siteNodeId"] = Uuid::random().toString();
    defaults.set("navigation.backStack", nlohmann::json::array({bad}).dump());
    defaults.set("navigation.forwardStack", nlohmann::json::array({unknown}).dump());
    defaults.set("navigation.currentEntry", good.dump());
    test::LogCapture log;
    launch();
    // Wait for the worker first, then run the scheduler, so that both the stored rows and what is
    // handed back to the view model are in place before the checks.
    graph().waitForSaveWorker();
    scheduler.runUntilIdle();
    EXPECT_TRUE(defaults.boolValue("navigation.migratedToSQLite"));
    EXPECT_FALSE(defaults.contains("navigation.backStack"));
    EXPECT_FALSE(defaults.contains("navigation.currentEntry"));
    // The back stack gives no row, the forward stack's unknown node gives none, and the current
    // entry gives one.
    EXPECT_EQ(ledgerRows(), 1);
    // The imported visit is the cursor of the trail the view model keeps.
    EXPECT_EQ(viewModel->history().currentEntry()->siteNodeId, old.id);
}

TEST_F(BrowserViewModelLedger, AfterATopicMergeTheLedgerAndTheFocusFollowTheMergedNodes) {
    auto& vm = launch();
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/"});
    visit(a);
    visit(b);
    // The focus is put on Alpha while the ledger's cursor stays on Beta, so the merge has to carry
    // over two separate references: the focused node and an entry behind the cursor.
    vm.currentSiteNode = a;
    const Uuid alpha = graph().branches()[branchIndexOf(a.id)].id;
    const Uuid beta = graph().branches()[branchIndexOf(b.id)].id;
    const auto result = graph().mergeBranch(alpha, beta);
    ASSERT_TRUE(result.success);
    // The merge gives Alpha's node a new id, and this mapping from old to new is what the history
    // update needs to find it.
    ASSERT_TRUE(result.siteNodeIdMapping.count(a.id));
    const Uuid merged = result.siteNodeIdMapping.at(a.id);
    persist();

    vm.drops().updateHistoryAfterMerge(result);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, merged);
    EXPECT_EQ(vm.scrollToSiteNodeId.get(), merged);
    graph().waitForSaveWorker();  // the history is rewritten on the map's store
    // The cursor is on Beta, so the only entry behind it is the visit to Alpha, now under the
    // merged id.
    const auto back = ledger().getBackStack(10, 1);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].siteNodeId, merged);
    vm.historyNavigator().navigateBack();
    EXPECT_EQ(vm.currentSiteNode.get()->id, merged);
}

TEST_F(BrowserViewModelLedger, PageFlowListsPinsInPinOrderAndMarksTheLedgersPage) {
    auto& vm = launch();
    const SiteNode plain = addSiteNode("Plain", {"https://p.test/"});
    SiteNode node = addSiteNode("Pins", {"https://n.test/1", "https://n.test/2", "https://n.test/3", "https://n.test/4"});
    const Date t0 = Date::now();
    // Pins without a pinSortIndex come first, newest first, followed by the indexed ones in
    // ascending order. Here page 0 (t0+30) precedes page 2 (t0+10), then page 3 (index 0) and page
    // 1 (index 1).
    graph().editBranch(branchIndexOf(node.id), [&](Branch& branch) {
        auto& pages = branch.siteNodes[0].pages;
        pages[0].pinnedAt = t0.addingSeconds(30);  // unstamped, newest
        pages[1].pinnedAt = t0;
        pages[1].pinSortIndex = 1;
        pages[2].pinnedAt = t0.addingSeconds(10);  // unstamped, older
        pages[3].pinnedAt = t0;
        pages[3].pinSortIndex = 0;
    });
    // The local copy predates the edit, so it is read again; otherwise the node set as current
    // below would carry no pins.
    node = *vm.findSiteNodeById(node.id);
    persist();

    vm.currentSiteNode = std::nullopt;
    vm.recomputePageFlow();
    EXPECT_EQ(vm.pageFlow.get(), PageFlow::empty());

    vm.currentSiteNode = node;
    vm.recomputePageFlow();
    const std::vector<Uuid> order{node.pages[0].id, node.pages[2].id, node.pages[3].id, node.pages[1].id};
    EXPECT_EQ(vm.pageFlow.get().pinnedPageIds, order);
    // Nothing has been visited yet, so the active page falls back to the node's lastViewedPageId.
    EXPECT_EQ(vm.pageFlow.get().activePageId, node.lastViewedPageId);

    // The ledger's current page of this node wins over the node's own memory.
    visit(node, 2);
    EXPECT_EQ(vm.pageFlow.get().activePageId, node.pages[2].id);
    // A current entry on another node leaves the node's own memory.
    visit(plain);
    vm.recomputePageFlow();
    EXPECT_EQ(vm.pageFlow.get().activePageId, node.lastViewedPageId);
}

// While the map is still being read no visit of the trail has a site node to go to: the
// start does not read the trail for Back and Forward (a long one takes a while, before
// the window is built) and they are set once the map is in.
TEST_F(BrowserViewModelLedger, AStartWhileTheMapIsReadLeavesTheTrailUntilTheMapIsIn) {
    launch();
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/"});
    visit(a);
    visit(b);
    persist();
    viewModel.reset();
    scheduler.runUntilIdle();

    // The counter is static and earlier launches have already raised it, so only the difference
    // from here counts.
    const auto before = db::NavigationHistoryRepository::stackReadCount();
    launch(true);
    ASSERT_FALSE(graph().isLoaded.get());
    // The stored trail is read on the store's thread, behind the map's own read.
    EXPECT_EQ(db::NavigationHistoryRepository::stackReadCount() - before, 0u);
    EXPECT_FALSE(viewModel->historyNavigator().canNavigateBack.get());

    scheduler.runUntilIdle();
    graph().waitForSaveWorker();
    scheduler.runUntilIdle();
    ASSERT_TRUE(graph().isLoaded.get());
    // The trail was Alpha then Beta, so once it is read the cursor is on Beta with one entry
    // behind and none ahead.
    EXPECT_TRUE(viewModel->historyNavigator().canNavigateBack.get());
    EXPECT_FALSE(viewModel->historyNavigator().canNavigateForward.get());
}
