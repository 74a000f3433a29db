// The history navigator with the real parts below it (no browser view model): Back and
// Forward through the ledger, the site nodes they bring back, the site-node steps and
// lineage jumps, and the arrows of the web view on screen, over a real graph, ledger and
// history on a migrated database and the manual clock.

#include "ViewModels/History/HistoryNavigator.h"

#include "Database/NavigationHistoryRepository.h"
#include "Support/LogCapture.h"
#include "ViewModels/History/HistoryPartsFixture.h"

using namespace ombrel;

namespace {

using D = HistoryDirection;

class HistoryNavigatorTest : public test::HistoryPartsTest {
protected:
    std::optional<Uuid> currentLedgerPage() {
        const auto entry = history->currentEntry();
        return entry ? std::optional<Uuid>(entry->pageId) : std::nullopt;
    }
    std::size_t ledgerEntries() { return ledger.trail(graph->currentMapId.get()).entries.size(); }
    std::optional<Uuid> onShow() { return currentSiteNode.get() ? std::optional(currentSiteNode.get()->id) : std::nullopt; }
    static platform::BackForwardItem item(const char* url, std::uint64_t identity) {
        return {*Url::parse(url), "", identity};
    }
};

}  // namespace

TEST_F(HistoryNavigatorTest, BackSkipsEntriesWhosePagesAreGoneAndSaysWhenThereIsNothing) {
    {
        test::LogCapture log;
        navigator->navigateBack();
        EXPECT_TRUE(log.contains("⏪ Cannot go back - stack empty"));
        EXPECT_FALSE(registry->getActiveWebView());
    }
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/1", "https://b.test/2"});
    const SiteNode c = addSiteNode("Gamma", {"https://c.test/"});
    visit(a);
    visit(b, 1);
    visit(c);
    // The page of the nearest back entry is deleted in the graph only.
    graph->editBranch(branchIndexOf(b.id), [](Branch& branch) { branch.siteNodes[0].pages[1].deletedAt = Date::now(); });

    test::LogCapture log;
    navigator->navigateBack();
    EXPECT_TRUE(log.contains("deleted, skipping entry"));
    EXPECT_EQ(currentLedgerPage(), a.pages[0].id);
    EXPECT_EQ(onShow(), a.id);
    EXPECT_EQ(host.scrollToSiteNodeId.get(), a.id);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://a.test/"});
    EXPECT_EQ(servedOnScreen(), a.id);
    EXPECT_FALSE(navigator->canNavigateBack.get());
    EXPECT_TRUE(navigator->canNavigateForward.get()) << "c is still ahead";

    // Nothing live that way: the cursor stays and nothing more is shown.
    test::LogCapture again;
    navigator->navigateBack();
    EXPECT_TRUE(again.contains("⏪ Cannot go back - stack empty"));
    EXPECT_EQ(currentLedgerPage(), a.pages[0].id);
    EXPECT_EQ(opened().size(), 1u);
}

// A step tells the web view on screen where it is heading (so its arrival writes no
// visit) and settles a step another web view was left in; a step into another topic
// brings that topic to the top.
TEST_F(HistoryNavigatorTest, AStepPutsTheWebViewOnScreenOnItsWayAndItsArrivalWritesNoVisit) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/"});
    visit(a);
    visit(b);
    const auto onScreen = show(b);
    const Uuid onScreenId = *registry->getWebViewId(*onScreen);
    // A web view off screen still stepping towards an earlier entry.
    const auto left = bindInBackground(a, 0);
    const Uuid leftId = *registry->getWebViewId(*left);
    states.registerWebView(leftId);
    states.transition(leftId, NavigationEvent::userBack({1, a.pages[0].url, a.pages[0].id, a.id}));
    const auto alphaTouchedBefore = topic(topicOf(a.id)).lastInteractedAt;
    scheduler.advance(5.0);

    navigator->navigateBack();
    using Phase = WebViewNavState::Phase;
    const auto onScreenPhase = states.phase(onScreenId);
    const auto* stepping = onScreenPhase.as<Phase::BackForwarding>();
    ASSERT_TRUE(stepping) << "the web view on screen steps back";
    EXPECT_EQ(stepping->targetEntry.pageId, a.pages[0].id);
    EXPECT_FALSE(states.phase(leftId).is<Phase::BackForwarding>()) << "the step left hanging is settled";
    EXPECT_NE(topic(topicOf(a.id)).lastInteractedAt, alphaTouchedBefore) << "the topic stepped into comes to the top";
    EXPECT_GT(host.pageFlowRecomputes, 0);

    // The arrival of the step (its load settling) is no new visit.
    const auto entries = ledgerEntries();
    visit(a);
    EXPECT_EQ(ledgerEntries(), entries);
    EXPECT_EQ(currentLedgerPage(), a.pages[0].id);
}

TEST_F(HistoryNavigatorTest, RecreatingASiteNodeRestoresOnlyWhatWasDeletedWithItAndIsIdempotent) {
    const SiteNode node = addSiteNode("Alpha", {"https://a.test/1", "https://a.test/2"});
    const auto index = branchIndexOf(node.id);
    const Date earlier = Date::now();
    const Date later = earlier.addingSeconds(60);
    graph->editBranch(index, [&](Branch& branch) {
        auto& n = branch.siteNodes[0];
        n.pages[0].deletedAt = earlier;  // removed by the user before
        n.pages[1].deletedAt = later;    // removed with the node
        n.deletedAt = later;
    });
    const Uuid alpha = graph->branches()[index].id;
    NavigationHistoryEntry entry{{node.pages[1].id, node.id, node.pages[1].url, Date::now(), std::nullopt, alpha,
                                  std::nullopt}};
    const auto restored = navigator->findOrRecreateSiteNode(entry);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->id, node.id);
    EXPECT_FALSE(restored->deletedAt);
    EXPECT_TRUE(restored->pages[0].deletedAt) << "a page deleted before its node stays deleted";
    EXPECT_FALSE(restored->pages[1].deletedAt);

    // An entry whose node is gone for good makes one node in its topic, however often walked.
    NavigationHistoryEntry lost{{Uuid::random(), Uuid::random(), *Url::parse("https://b.test/x"), Date::now(),
                                 std::string("B"), alpha, std::nullopt}};
    const auto first = navigator->findOrRecreateSiteNode(lost);
    const auto second = navigator->findOrRecreateSiteNode(lost);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->id, second->id);
    EXPECT_EQ(graph->branches()[index].siteNodes.size(), 2u);

    // One whose topic is gone too comes back in a topic of the name the entry kept.
    NavigationHistoryEntry orphan{{Uuid::random(), Uuid::random(), *Url::parse("https://c.test/"), Date::now(),
                                   std::string("C"), Uuid::random(), std::string("Old topic")}};
    const auto topicsBefore = graph->branches().size();
    const auto made = navigator->findOrRecreateSiteNode(orphan);
    ASSERT_TRUE(made);
    EXPECT_EQ(graph->branches().size(), topicsBefore + 1);
    EXPECT_EQ(topic(topicOf(made->id)).name, "Old topic");
    EXPECT_EQ(made->pages.at(0).title, "C");

    // An about: address is never brought back.
    NavigationHistoryEntry blank{{Uuid::random(), Uuid::random(), *Url::parse("about:blank"), Date::now(),
                                  std::nullopt, alpha, std::nullopt}};
    EXPECT_FALSE(navigator->findOrRecreateSiteNode(blank));
}

TEST_F(HistoryNavigatorTest, SiteNodeSteppingCollapsesRunsAndJumpsOnlyAcrossASpawn) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/1", "https://a.test/2"});
    const SiteNode b = addSiteNodeBeside(a, "https://b.test/");
    const SiteNode c = addSiteNodeBeside(a, "https://c.test/");
    visit(a, 0);
    visit(a, 1);
    scheduler.advance(1.0);
    history->push(b.pages[0].url, b.id, b.pages[0].id, /*lineageSpawn=*/true);
    scheduler.advance(1.0);
    history->push(c.pages[0].url, c.id, c.pages[0].id, /*lineageSpawn=*/false);

    const auto [steps, cursor] = history->collapsedSiteNodeHistory(history->orderedTrail());
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].siteNodeId, a.id);
    EXPECT_EQ(steps[0].entry.pageId, a.pages[1].id) << "a run keeps its latest visit";
    EXPECT_EQ(cursor, 2);
    EXPECT_TRUE(navigator->canStepBackSiteNode.get());
    EXPECT_FALSE(navigator->canStepForwardSiteNode.get());

    struct Case {
        const char* name;
        const SiteNode* onShow;
        HistoryDirection direction;
        const SiteNode* lands;  // none: no jump
    };
    const Case cases[] = {
        {"c was not spawned from b", &c, D::back, nullptr},
        {"b was spawned from a", &b, D::back, &a},
        {"forward from a reaches the node it spawned", &a, D::forward, &b},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        currentSiteNode = *findSiteNodeById(k.onShow->id);
        const bool jumped = navigator->performLineageJump(k.direction);
        EXPECT_EQ(jumped, k.lands != nullptr);
        if (!k.lands) continue;
        EXPECT_EQ(onShow(), k.lands->id);
        EXPECT_EQ(navigator->mindmapFocusRequest.get(), k.lands->id);
    }
    EXPECT_EQ(ledgerEntries(), 4u);
}

// The map pane's arrows step from site node to site node: a node whose page still has a
// live web view goes on screen as it is; another opens through the ledger.
TEST_F(HistoryNavigatorTest, ASiteNodeStepShowsALiveWebViewAsItIsAndOpensAnyOtherThroughTheLedger) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/"});
    const SiteNode c = addSiteNode("Gamma", {"https://c.test/"});
    visit(a);
    visit(b);
    visit(c);
    const auto bLive = bindInBackground(b, 0);
    show(c);
    host.probeWebView = engine->makeWebView({});
    EXPECT_FALSE(navigator->stepSiteNode(D::forward)) << "c is the last step";

    ASSERT_TRUE(navigator->stepSiteNode(D::back));
    EXPECT_EQ(registry->getActiveWebView(), bLive) << "b's own web view goes on screen";
    EXPECT_FALSE(host.probeWebView.get()) << "the probe on screen goes";
    EXPECT_TRUE(opened().empty()) << "nothing loads";
    EXPECT_EQ(onShow(), b.id);
    EXPECT_EQ(currentLedgerPage(), b.pages[0].id);
    EXPECT_EQ(navigator->mindmapFocusRequest.get(), b.id);
    EXPECT_TRUE(navigator->canStepBackSiteNode.get());
    EXPECT_TRUE(navigator->canStepForwardSiteNode.get());

    ASSERT_TRUE(navigator->stepSiteNode(D::back));
    EXPECT_EQ(opened(), std::vector<std::string>{"https://a.test/"}) << "a has no live web view: its page opens";
    EXPECT_EQ(servedOnScreen(), a.id);
    EXPECT_EQ(onShow(), a.id);
    EXPECT_EQ(currentLedgerPage(), a.pages[0].id);
    EXPECT_FALSE(navigator->canStepBackSiteNode.get());
    EXPECT_FALSE(navigator->stepSiteNode(D::back));
}

// Back and Forward's flags come from the trail kept in memory: a change reads no stored
// stack (a long trail, hundreds of thousands of visits, is never read on the main thread).
TEST_F(HistoryNavigatorTest, EachChangeReadsNoStoredTrailForItsFlags) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNode("Beta", {"https://b.test/1", "https://b.test/2"});
    const SiteNode c = addSiteNode("Gamma", {"https://c.test/"});
    visit(a);
    visit(b);
    visit(b, 1);
    visit(c);

    const D steps[] = {D::back, D::back, D::back, D::forward, D::forward, D::forward};
    for (const auto direction : steps) {
        const auto before = db::NavigationHistoryRepository::stackReadCount();
        navigator->navigateInHistory(direction);
        EXPECT_EQ(db::NavigationHistoryRepository::stackReadCount() - before, 0u);
        scheduler.advance(1.0);
        // The flags read from the one trail agree with a read of each stack.
        EXPECT_EQ(navigator->canNavigateBack.get(), history->canNavigateInDirection(D::back));
        EXPECT_EQ(navigator->canNavigateForward.get(), history->canNavigateInDirection(D::forward));
    }
    EXPECT_EQ(currentLedgerPage(), c.pages[0].id);

    const auto before = db::NavigationHistoryRepository::stackReadCount();
    const SiteNode d = addSiteNode("Delta", {"https://d.test/"});
    visit(d);
    EXPECT_EQ(db::NavigationHistoryRepository::stackReadCount() - before, 0u);
    EXPECT_TRUE(navigator->canNavigateBack.get());
    EXPECT_FALSE(navigator->canNavigateForward.get());
}

// The page pane's arrows go through the web view's own list first; without a step there,
// Back goes to the pin the page was opened from, then to the site node it was spawned
// from, then through the ledger; Forward to the site node it spawned, then the ledger.
TEST_F(HistoryNavigatorTest, TheArrowsStepThroughTheWebViewsOwnListBeforeTheMap) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const SiteNode b = addSiteNodeBeside(a, "https://b.test/");
    const SiteNode c = addSiteNode("Gamma", {"https://c.test/"});
    visit(a);
    scheduler.advance(1.0);
    history->push(b.pages[0].url, b.id, b.pages[0].id, /*lineageSpawn=*/true);
    visit(c);

    enum class Own { none, back, forward, clippedForward };
    struct Case {
        const char* name;
        const SiteNode* from;
        Own list;
        bool openerPin;
        HistoryDirection direction;
        const SiteNode* lands;  // none: stays
        int listSteps;
    };
    const Case cases[] = {
        {"back in the web view's own list", &c, Own::back, true, D::back, &c, 1},
        {"back to the pin that opened the page", &c, Own::none, true, D::back, &a, 0},
        {"back to the site node this one was spawned from", &b, Own::none, false, D::back, &a, 0},
        {"back through the ledger", &c, Own::none, false, D::back, &b, 0},
        {"forward in the web view's own list", &a, Own::forward, false, D::forward, &a, 1},
        {"forward item left for another site node: the spawned node", &a, Own::clippedForward, false, D::forward, &b,
         0},
        {"forward through the ledger", &b, Own::none, false, D::forward, &c, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The cursor at the visit of the node on show, its page on screen.
        for (const auto& entry : ledger.trail(1).entries)
            if (entry.siteNodeId == k.from->id) ledger.setCursor(entry.id, 1);
        const auto view = show(*k.from);
        const auto p = item("https://x.test/p", 1), q = item("https://x.test/q", 2);
        if (k.list == Own::back) view->setBackForwardList({p}, q, {});
        if (k.list == Own::forward || k.list == Own::clippedForward) view->setBackForwardList({}, p, {q});
        // The forward item left for another site node, and the pin the page was opened from.
        if (k.list == Own::clippedForward) veil->veil.recordForwardClip(*view);
        if (k.openerPin) registry->setOpenerPin(a.pages[0].id, *view);
        // The way back through the pin keeps the page left as a pin of its own.
        const auto leftPinned = [&] { return findSiteNodeById(k.from->id)->pages[0].isPinned(); };
        const bool pinnedBefore = leftPinned();
        navigator->refreshNavigationFlags();
        EXPECT_TRUE(k.direction == D::back ? navigator->activeWebViewCanGoBack.get()
                                           : navigator->activeWebViewCanGoForward.get());

        if (k.direction == D::back)
            navigator->activeWebViewGoBack();
        else
            navigator->activeWebViewGoForward();
        EXPECT_EQ(view->goBackCount + view->goForwardCount, k.listSteps);
        const bool openedThePin = !pinnedBefore && leftPinned();
        EXPECT_EQ(openedThePin, k.openerPin && k.direction == D::back && k.list == Own::none)
            << "the pin is the way back only without a step in the web view's own list";
        EXPECT_EQ(onShow(), k.lands->id);
        if (k.lands == k.from) {
            EXPECT_EQ(registry->getActiveWebView(), view);
        } else {
            EXPECT_NE(registry->getActiveWebView(), view);
            EXPECT_EQ(servedOnScreen(), k.lands->id) << "a step into the map opens the page it lands on";
        }
        // The next case starts with no live web view of the node left.
        graph->unbindWebView(k.from->pages[0].id, k.from->id);
        scheduler.advance(2.0);
    }
}

TEST_F(HistoryNavigatorTest, TheArrowsAreOffOnlyWhenNeitherTheListNorTheMapLeadsAnywhere) {
    const SiteNode a = addSiteNode("Alpha", {"https://a.test/"});
    const auto view = show(a);
    navigator->refreshActiveWebViewNavState();
    EXPECT_FALSE(navigator->activeWebViewCanGoBack.get());
    EXPECT_FALSE(navigator->activeWebViewCanGoForward.get());

    view->setBackForwardList({item("https://a.test/back", 1)}, item("https://a.test/", 2),
                             {item("https://a.test/next", 3)});
    veil->veil.recordForwardClip(*view);
    navigator->refreshActiveWebViewNavState();
    EXPECT_TRUE(navigator->activeWebViewCanGoBack.get());
    EXPECT_FALSE(navigator->activeWebViewCanGoForward.get()) << "a forward item left for another site node";
}

