// The navigation history on its own: a real graph on a temporary database, the
// ledger in memory (its store's jobs are kept, not run) and a private web view pool.
// No view model.

#include "ViewModels/History/NavigationHistory.h"

#include "Models/MindmapGraphFixture.h"
#include "Services/Navigation/NavigationLedger.h"
#include "Services/Navigation/NavigationStateStore.h"
#include "Services/Webviews/WebViewRegistry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace ombrel;

namespace {

/// Map 1 holds a topic with A (a.example, two pages), B (b.example) and C (c.example).
class NavigationHistoryTest : public test::GraphTest {
protected:
    // The history is built last, once the graph, its three nodes and their topic exist. It reaches
    // the graph and the clock through callbacks, so it reads both at the time of each call, and
    // its visit times come from the manual scheduler. The map id is fixed at 1, the map whose
    // trail the tests read from the ledger.
    void SetUp() override {
        GraphTest::SetUp();
        ledger.open();
        graph = &makeGraph();
        A = siteNode({"https://a.example/1", "https://a.example/2"});
        B = siteNode({"https://b.example/"});
        C = siteNode({"https://c.example/"});
        topic = addBranch(*graph, "Reading", {A, B, C});
        history = std::make_unique<NavigationHistory>(NavigationHistory::Host{
            [this] { return graph; }, ledger, *pool, states, [] { return std::int64_t{1}; }, currentSiteNode,
            [this] { return scheduler.monotonicNow(); }, [this] { ++changes; }});
    }

    // The history goes before the base fixture takes its parts down, because its callbacks capture
    // this fixture and hand out a raw graph pointer.
    void TearDown() override {
        history.reset();
        GraphTest::TearDown();
    }

    // Makes a node the graph knows nothing of until addBranch puts it in a topic. Each address
    // must parse, as the result is dereferenced unchecked.
    static SiteNode siteNode(const std::vector<std::string>& addresses) {
        std::vector<Page> pages;
        for (const auto& address : addresses) pages.emplace_back(*Url::parse(address), "Title of " + address);
        return SiteNode(pages);
    }

    void visit(const SiteNode& node, std::size_t page = 0) {
        history->push(node.pages[page].url, node.id, node.pages[page].id, false);
    }

    // Takes a fresh trail at each call, so a change to the graph or the cursor shows in the next
    // result. The cursor, second in the pair, is dropped.
    std::vector<Uuid> stepNodes() {
        std::vector<Uuid> ids;
        for (const auto& step : history->collapsedSiteNodeHistory(history->orderedTrail()).first)
            ids.push_back(step.siteNodeId);
        return ids;
    }

    MindmapGraph* graph = nullptr;
    std::vector<std::function<void()>> storeJobs;
    // Keeps the store's jobs in storeJobs, which must stay declared above the ledger so that it is
    // built before it and destroyed after it.
    NavigationLedger ledger{db, [this](std::function<void()> job) { storeJobs.push_back(std::move(job)); }};
    std::unique_ptr<WebViewRegistry> pool = WebViewRegistry::createForTesting();
    NavigationStateStore states;
    Published<std::optional<SiteNode>> currentSiteNode;
    std::unique_ptr<NavigationHistory> history;
    int changes = 0;
    SiteNode A, B, C;
    Uuid topic;
};

}  // namespace

TEST_F(NavigationHistoryTest, VisitsCollapseIntoSiteNodeStepsAndBackAndForwardFollowTheCursor) {
    visit(A, 0);
    visit(A, 1);
    visit(B);
    visit(C);
    // The second page of A counts as a change of its own, although it adds no step.
    EXPECT_EQ(changes, 4);
    EXPECT_EQ(stepNodes(), (std::vector<Uuid>{A.id, B.id, C.id}));
    const auto [steps, cursor] = history->collapsedSiteNodeHistory(history->orderedTrail());
    // The cursor indexes the collapsed steps, not the visits: C is the fourth entry but the third
    // step, hence 2.
    EXPECT_EQ(cursor, 2);
    EXPECT_EQ(steps.front().entry.url.absoluteString(), "https://a.example/2") << "a run keeps its latest visit";
    EXPECT_EQ(history->currentEntry()->siteNodeId, C.id);

    using D = HistoryDirection;
    auto trail = history->orderedTrail();
    EXPECT_TRUE(history->canNavigateInDirection(D::back, trail));
    EXPECT_FALSE(history->canNavigateInDirection(D::forward, trail));
    // The stack counts visits rather than steps: four entries less the current one leave B, A's
    // second page and A's first.
    ASSERT_EQ(NavigationHistory::stack(D::back, trail).size(), 3u);
    EXPECT_EQ(NavigationHistory::stack(D::back, trail).front()->siteNodeId, B.id) << "nearest first";

    // Moves to the oldest visit, A's first page. The trail is then taken again so that the checks
    // below see the new cursor.
    ledger.setCursor(trail.entries.front().id, 1);
    trail = history->orderedTrail();
    EXPECT_FALSE(history->canNavigateInDirection(D::back, trail));
    EXPECT_TRUE(history->canNavigateInDirection(D::forward, trail));
    // With the cursor on A's first page, that address wins over the later visit to its second. B
    // lies ahead of the cursor and still gives its address.
    EXPECT_EQ(history->restoreURL(A.id)->absoluteString(), "https://a.example/1");
    EXPECT_EQ(history->restoreURL(B.id)->absoluteString(), "https://b.example/");
}

TEST_F(NavigationHistoryTest, AClosedSiteNodeLeavesTheTrailAndIsNoStepToTake) {
    visit(A);
    visit(B);
    visit(C);
    // Only the graph is edited here. The ledger gets no call, so the steps must leave B out by
    // looking at the node's state.
    editById(*graph, topic, [&](Branch& branch) {
        for (auto& node : branch.siteNodes)
            if (node.id == B.id) node.softDelete();
    });
    EXPECT_EQ(stepNodes(), (std::vector<Uuid>{A.id, C.id}));
    const auto trail = history->orderedTrail();
    EXPECT_TRUE(history->canNavigateInDirection(HistoryDirection::back, trail)) << "A is still there";
}

TEST_F(NavigationHistoryTest, ARepeatedOrUnknownVisitIsNotWrittenTwice) {
    const struct {
        const char* name;
        double wait;
        std::size_t entries;
    } cases[] = {
        {"the same visit within half a second is one", 0.1, 2},
        {"the same visit later is a new one", 0.6, 3},
    };
    // With a wait of 0.1 the return to A is dropped and A, B remain. With 0.6 it is written,
    // giving A, B, A, and the visit right after it adds nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ledger.clear(1);
        // Puts the visits of the case before outside the half-second window, which would otherwise
        // swallow this case's first ones.
        scheduler.advance(1.0);
        visit(A);
        visit(B);
        scheduler.advance(c.wait);
        visit(A);
        visit(A);  // the current entry already: never twice in a row
        EXPECT_EQ(ledger.trail(1).entries.size(), c.entries);
    }
    const auto before = ledger.trail(1).entries.size();
    const SiteNode stranger = siteNode({"https://nowhere.example/"});
    visit(stranger);
    EXPECT_EQ(ledger.trail(1).entries.size(), before) << "a node no topic holds is not recorded";
}

TEST_F(NavigationHistoryTest, RemappedVisitsNameTheCopies) {
    visit(A);
    visit(B);
    const Uuid copyOfB = Uuid::random();
    const Uuid copyOfBPage = Uuid::random();
    // The first map pairs old node ids with new ones, the second does the same for pages. A is in
    // neither, so its entry must keep its id.
    history->remap({{B.id, copyOfB}}, {{B.pages[0].id, copyOfBPage}});
    const auto& entries = ledger.trail(1).entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.back().siteNodeId, copyOfB);
    EXPECT_EQ(entries.back().pageId, copyOfBPage);
    EXPECT_EQ(entries.front().siteNodeId, A.id);
}
