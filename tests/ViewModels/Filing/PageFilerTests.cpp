// The page filer with its real parts below (the choice of AI backend holding a scripted
// backend, the page capture, the topic upkeep) and a small fake host (no browser view
// model): a real graph on a migrated database in a temporary folder and the manual clock.

#include "ViewModels/Filing/PageFiler.h"

#include "Models/MindmapGraphFixture.h"
#include "Support/PageVectorText.h"
#include "Support/ScriptedAIBackend.h"
#include "ViewModels/Filing/PageFilerHost.h"
#include "ViewModels/Filing/SemanticMatcher.h"
#include "ViewModels/Upkeep/UpkeepWithParts.h"
#include "ViewModels/Shared/TopicNaming.h"

#include <set>

using namespace ombrel;

namespace {

/// What the filer reaches of the browser.
class FakeFilerHost : public PageFilerHost {
public:
    // The pointer is null until SetUp stores the graph here. The filer is handed the host itself,
    // so the graph has to be in place before a test calls it.
    MindmapGraph* mindmap() const override { return graph; }
    std::optional<SiteNode> currentSiteNode() const override { return shown; }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { shown = std::move(node); }
    // Left empty: the tests below read the graph and `shown` directly, so no page flow has to be
    // rebuilt after a filing.
    void recomputePageFlow() override {}

    MindmapGraph* graph = nullptr;
    std::optional<SiteNode> shown;
};

// Holds one filer over one graph. A test builds topics, scripts the backend's answer in
// `backend->analysis`, runs the filer to its end on the manual clock, then reads the graph,
// `host.shown` and what the upkeep was asked for.
class PageFilerTest : public test::BrowserPartTest, protected test::UpkeepWithParts {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        // The graph comes first, then the upkeep, then the filer, because the filer is given the
        // upkeep by dereferencing a pointer that must already be filled.
        host.graph = &start(makeGraph());
        makeUpkeep(*this);
        filer = std::make_unique<PageFiler>(host, PageFiler::Parts{*ai, *capture, *upkeep});
        filer->pagesRefiled().connect(
            [this](const std::unordered_map<Uuid, Uuid>& siteNodes, const std::unordered_map<Uuid, Uuid>&) {
                // Just the site node map is kept; the second map is ignored. `insert` does not
                // overwrite, so if an old id were announced twice, its first new id would stay.
                refiled.insert(siteNodes.begin(), siteNodes.end());
            });
    }
    void TearDown() override {
        // The filer was built over the upkeep, so it goes before the upkeep ends, and the
        // fixture's own world goes last.
        filer.reset();
        endUpkeep();
        BrowserPartTest::TearDown();
    }
    MindmapGraph& graph() { return *host.graph; }
    /// Analyses the page of `node` (tracked in `branchId`) and files the answer.
    void analyse(const SiteNode& node, const Uuid& branchId, const std::string& title = "Ropes") {
        // The coroutine sets this as its last step. If the analysis were still waiting for
        // something once the scheduler is idle, the flag would stay false and the assertion would
        // report it, rather than later checks failing for no clear reason.
        bool finished = false;
        platform::spawn([&]() -> platform::Task<void> {
            auto analysing = filer->analyzePage(node.url(), "<p>Ropes, harnesses and quickdraws.</p>", title, node.id,
                                                branchId, "");
            co_await analysing;
            finished = true;
        });
        scheduler.runUntilIdle();
        ASSERT_TRUE(finished);
    }
    /// The live topic holding a live site node at `address`.
    std::optional<Branch> holderOf(const std::string& address) {
        // Closed topics and closed site nodes are skipped, so a page that moved is found at its
        // new place even though its old node remains. The first match wins, and the topic is
        // returned as a copy.
        for (const auto& topic : graph().branches()) {
            if (!topic.isLive()) continue;
            for (const auto& node : topic.siteNodes)
                if (node.isLive() && node.url() == *Url::parse(address)) return topic;
        }
        return std::nullopt;
    }

    // Declared before the filer: members are destroyed in reverse order, so the host outlives the
    // filer that was given it.
    FakeFilerHost host;
    std::unique_ptr<PageFiler> filer;
    /// The site nodes the filer said went on under new ids (old id to new).
    std::unordered_map<Uuid, Uuid> refiled;
};

}  // namespace

TEST_F(PageFilerTest, ATopicWaitingForItsNameTakesTheAnalysedOneAndARepeatIsNotAskedAgain) {
    const auto ropes = node("https://gear.example/ropes", "Ropes");
    // The placeholder name marks the topic as still waiting for one, which is what lets the
    // analysed name replace it.
    const auto branchId = addBranch(graph(), kPendingNameText, {ropes});
    host.shown = ropes;
    // The topic name and the description in this answer are the two values looked for in the graph
    // below.
    backend->analysis = PageAnalysis{"Climbing Gear", "Ropes", "Ropes, reviewed.", std::nullopt};

    analyse(ropes, branchId);
    EXPECT_EQ(backend->analysed.size(), 1u);
    const auto& topic = byId(graph(), branchId);
    EXPECT_EQ(topic.name, "Climbing Gear");
    ASSERT_EQ(topic.siteNodes.size(), 1u) << "the page stays where it is";
    // An unchanged id shows that the node was updated in place and not closed and filed again
    // under a new one.
    EXPECT_EQ(topic.siteNodes.front().id, ropes.id);
    EXPECT_EQ(topic.siteNodes.front().pages.front().description, "Ropes, reviewed.");
    ASSERT_TRUE(host.shown);
    EXPECT_EQ(host.shown->topic, "Climbing Gear") << "the node on show is the filed copy";
    EXPECT_FALSE(suggestionRefreshes.empty()) << "the summary went up and the topic's suggestions follow";

    // Three seconds later is still inside the five-second window, so the second call finishes
    // without reaching the backend and the count stays at one.
    scheduler.advance(3.0);
    analyse(ropes, branchId);
    EXPECT_EQ(backend->analysed.size(), 1u) << "the same address within five seconds is analysed once";
}

// A page's vector is made from its title, description and its site node's topic and
// summary: once an analysis is filed (in a topic waiting for its name or in its own),
// or a reload's summary is in, the page's text goes for a new vector with it.
TEST_F(PageFilerTest, AnAnalysedPagesTextGoesForANewVectorWithWhatTheAnalysisWrote) {
    const auto ropes = node("https://gear.example/ropes", "Ropes");
    const auto waiting = addBranch(graph(), kPendingNameText, {ropes});
    const auto tides = node("https://sea.example/tides", "Tides");
    const auto sea = addBranch(graph(), "Sea", {tides});

    backend->analysis = PageAnalysis{"Climbing Gear", "Ropes", "Ropes, reviewed.", std::nullopt};
    analyse(ropes, waiting);
    // The topic is called "Sea" but the answer says "Tide Tables". The text expected below carries
    // "Tide Tables", so the vector follows the site node's analysed topic and not the name of the
    // topic holding it.
    backend->analysis = PageAnalysis{"Tide Tables", "Tides", "When the sea comes in.", std::nullopt};
    analyse(tides, sea, "Tides");
    // The site node's summary, carried up with the filing, is part of the text.
    EXPECT_EQ(textsForVectors,
              (std::vector<std::string>{"Ropes Ropes, reviewed. Climbing Gear Ropes: Ropes, reviewed.",
                                        "Tides When the sea comes in. Tide Tables Tides: When the sea comes in."}));

    // Cleared so that the last check sees just what the summary refresh sends.
    textsForVectors.clear();
    backend->analysis = PageAnalysis{"Tide Tables", "Tides", "Twice a day.", std::nullopt};
    bool refreshed = false;
    platform::spawn([&]() -> platform::Task<void> {
        auto refreshing = filer->refreshPageSummary("<p>Tides.</p>", tides.url(), tides.id, tides.pages.front().id);
        co_await refreshing;
        refreshed = true;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(refreshed);
    // The new summary replaces the old one twice, as the page's description and as the site node's
    // summary, while the topic from the earlier analysis stays.
    EXPECT_EQ(textsForVectors, std::vector<std::string>{"Tides Twice a day. Tide Tables Tides: Twice a day."});
}

TEST_F(PageFilerTest, AFailedAnalysisFilesUnderTheFallbackNameAndAsksForARefinement) {
    const auto tents = node("https://shop.example/find?q=tents", "Find");
    const auto branchId = addBranch(graph(), kPendingNameText, {tents});
    // The backend is still asked once, but answers with this failure, so the name has to come from
    // the page itself: the query `q=tents` gives "tents".
    backend->analysisFailure = "HTTP 500";
    analyse(tents, branchId, "Find");
    EXPECT_EQ(backend->analysed.size(), 1u);
    EXPECT_EQ(byId(graph(), branchId).name, "tents");
    ASSERT_FALSE(refinements.empty());
    // Comparing as sets lets the same topic ask more than once, while a request for any other
    // topic would fail the check.
    EXPECT_EQ(std::set<Uuid>(refinements.begin(), refinements.end()), std::set<Uuid>{branchId})
        << "the topic filed under the fallback name, and only it, asks for a refinement";
}

TEST_F(PageFilerTest, APageFiledInAnotherTopicLeavesItsOwnAndBackAndForwardFollow) {
    const auto news = node("https://news.example/climbing-story", "Story");
    const auto readingId = addBranch(graph(), "Reading", {node("https://news.example/a"), news});
    const auto climbingId = addBranch(graph(), "Climbing", {node("https://gear.example/ropes")});

    // The page is tracked in "Reading" but filed for "Climbing"; the returned id is the topic it
    // ended up in.
    EXPECT_EQ(filer->updatePageInMindmap(news.url(), "Story", "Climbing", std::nullopt, news.id, readingId, climbingId,
                                         "A climb."),
              climbingId);
    const auto holder = holderOf("https://news.example/climbing-story");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->id, climbingId);
    const auto& left = byId(graph(), readingId);
    // Looked up by the old id among all nodes of the topic, closed ones included, because the old
    // node is expected to remain there.
    const auto old = std::find_if(left.siteNodes.begin(), left.siteNodes.end(),
                                  [&](const SiteNode& n) { return n.id == news.id; });
    ASSERT_NE(old, left.siteNodes.end());
    EXPECT_FALSE(old->isLive()) << "closed in its topic; the timeline keeps it";
    // Asserted first because `at` throws when the key is missing.
    ASSERT_EQ(refiled.count(news.id), 1u);
    EXPECT_NE(refiled.at(news.id), news.id) << "Back and Forward follow the page to its new id";
}

TEST_F(PageFilerTest, TypedTextMatchesTheOpenMapsLiveTopicsThatHoldItsWords) {
    addBranch(graph(), "Bouldering gyms", {node("https://boulder.example/")});
    addBranch(graph(), "Knitting", {node("https://yarn.example/")});
    const auto closed = addBranch(graph(), "Bouldering shoes", {node("https://shoes.example/")});
    // Its name holds the typed word too, so being closed is the one thing that keeps it out of the
    // results.
    editById(graph(), closed, [](Branch& b) { b.deletedAt = Date::now(); });
    // The last argument puts this topic on another map than the one that is open.
    addBranch(graph(), "Bouldering elsewhere", {node("https://other.example/")}, 2);

    SemanticMatcher matcher([this] { return &graph(); });
    std::optional<std::vector<search::SemanticMatch>> found;
    platform::spawn([&]() -> platform::Task<void> {
        auto finding = matcher.findSemanticMatches("bouldering", 5);
        found = co_await finding;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u) << "only the open map's live topics count";
    EXPECT_EQ(found->front().branchName, "Bouldering gyms");

    // Without a graph the search still completes, and its answer is an empty list rather than a
    // missing one.
    SemanticMatcher withoutMap([] { return static_cast<MindmapGraph*>(nullptr); });
    // Emptied so that the check below proves the second search answered, not the first.
    found.reset();
    platform::spawn([&]() -> platform::Task<void> {
        auto finding = withoutMap.findSemanticMatches("bouldering", 5);
        found = co_await finding;
    });
    scheduler.runUntilIdle();
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->empty());
}
