// Building a reviewed import into a new map and merging it into a map, on a real graph
// over a real SQLite file.

#include "ViewModels/Import/ImportMapWriter.h"

#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/AwaitTask.h"
#include "Support/MapMenuStateGuard.h"
#include "ViewModels/Import/BrowserImportPipeline.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

class ImportMapWriting : public GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        ASSERT_EQ(insertMapRow("Second"), 2);  // the fixture's map 2, stored
        graph = &makeGraph();
        writer = std::make_unique<ImportMapWriter>(ImportMapWriter::Environment{
            graph,
            [this](const std::unordered_map<Uuid, Uuid>& nodes, const std::unordered_map<Uuid, Uuid>& pages) {
                ++follows;
                followedNodes = nodes;
                followedPages = pages;
            },
            [] { return Date::now(); }});
        created = platform::NotificationCenter::defaultCenter().addObserver(
            graph_notifications::mapCreated,
            [this](const platform::Notification& n) { announced.push_back(n.userInfo.at("mapId").get<std::int64_t>()); });
    }
    void TearDown() override {
        created = {};
        writer.reset();
        GraphTest::TearDown();
    }

    static PlanPage planned(const std::string& url, std::optional<Uuid> existing = std::nullopt) {
        return {*Url::parse(url), "Title of " + url, std::nullopt, existing};
    }
    static PlanTopic topic(const std::string& name, std::vector<PlanSiteNode> nodes) {
        return {name, {}, std::move(nodes), false, std::nullopt};
    }
    static PlanSiteNode site(const std::string& domain, std::vector<PlanPage> pages) {
        return {domain, std::move(pages), std::nullopt};
    }

    std::optional<ImportOutcome> buildNewMap(ImportPlan plan, bool ai = false) {
        auto outcome = awaitTask(scheduler, writer->buildNewMap(std::move(plan), ai));
        EXPECT_FALSE(outcome.error);
        return outcome.value.value_or(std::nullopt);
    }
    std::optional<ImportOutcome> merge(ImportPlan plan, std::int64_t mapId) {
        auto outcome = awaitTask(scheduler, writer->merge(std::move(plan), mapId, false));
        EXPECT_FALSE(outcome.error);
        return outcome.value.value_or(std::nullopt);
    }

    /// Map 2 with one topic of two site nodes: a.example (pages 1 and 2) and b.example.
    void seedMapTwo() {
        SiteNode a = node("https://a.example/1", "A one");
        a.pages.push_back(page("https://a.example/2", "A two"));
        oldA = a.id;
        pageA1 = a.pages[0].id;
        pageA2 = a.pages[1].id;
        SiteNode b = node("https://b.example/", "B");
        oldB = b.id;
        pageB = b.pages[0].id;
        oldTopic = addBranch(*graph, "Old topic", {a, b}, 2);
        graph->flushPendingSave();
    }
    /// The plan a preparation would give for map 2 as seeded: its pages in two topics.
    ImportPlan planForSeededMap() {
        const auto items = BrowserImportPipeline::existingItemsForMerge(graph->branches(), 2);
        EXPECT_EQ(items.size(), 3u);
        ImportPlan plan{"Second", {}};
        // a.example's second page comes first in plan order, its first page later.
        plan.topics.push_back(topic("First", {site("a.example", {planned("https://a.example/2", pageA2)}),
                                              site("new.example", {planned("https://new.example/")})}));
        plan.topics.push_back(topic("Second", {site("a.example", {planned("https://a.example/1", pageA1)}),
                                               site("b.example", {planned("https://b.example/", pageB)})}));
        return plan;
    }
    std::vector<const Branch*> liveTopicsOf(std::int64_t mapId) const {
        std::vector<const Branch*> out;
        for (const auto& b : graph->branches())
            if (b.mapId == mapId && !b.deletedAt) out.push_back(&b);
        return out;
    }

    MapMenuStateGuard menuGuard;
    MindmapGraph* graph = nullptr;
    std::unique_ptr<ImportMapWriter> writer;
    platform::ObserverToken created;
    std::vector<std::int64_t> announced;
    int follows = 0;
    std::unordered_map<Uuid, Uuid> followedNodes, followedPages;
    Uuid oldTopic, oldA, oldB, pageA1, pageA2, pageB;
};

TEST_F(ImportMapWriting, ANewMapIsStoredThenShownAndAnnounced) {
    ImportPlan plan{"Imported", {topic("Work", {site("a.example", {planned("https://a.example/"),
                                                                   planned("https://a.example/b")})}),
                                 topic("Reading", {site("r.example", {planned("https://r.example/")})})}};
    const auto outcome = buildNewMap(plan, true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->mapName, "Imported");
    EXPECT_EQ(outcome->topicCount, 2);
    const std::int64_t mapId = graph->maps.get().back().id;
    EXPECT_EQ(graph->currentMapId.get(), mapId);
    EXPECT_EQ(announced, std::vector<std::int64_t>{mapId});
    EXPECT_EQ(MapMenuState::shared().maps.get().back().id, mapId);
    EXPECT_EQ(count("SELECT COUNT(*) FROM maps WHERE id = " + std::to_string(mapId)), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = " + std::to_string(mapId)), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id JOIN branches b ON "
                    "s.branch_id = b.id WHERE p.pinned_at IS NOT NULL AND b.map_id = " +
                    std::to_string(mapId)),
              3);
    for (const Branch* b : liveTopicsOf(mapId)) EXPECT_TRUE(b->nameLastRefined);

    // A second import of the same name gets a name of its own.
    const auto again = buildNewMap(plan);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mapName, "Imported 2");
}

TEST_F(ImportMapWriting, ANewMapWhoseSaveFailsLeavesNoTraceAndIsNotAnnounced) {
    db.execute("CREATE TEMP TRIGGER refuse_topics BEFORE INSERT ON main.branches BEGIN SELECT RAISE(ABORT, "
               "'disk says no'); END");
    const std::size_t mapsBefore = graph->maps.get().size();
    const auto current = graph->currentMapId.get();
    const auto outcome =
        buildNewMap(ImportPlan{"Imported", {topic("Work", {site("a.example", {planned("https://a.example/")})})}});
    EXPECT_FALSE(outcome);
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(graph->maps.get().size(), mapsBefore);
    EXPECT_EQ(graph->currentMapId.get(), current);
    EXPECT_TRUE(graph->branches().empty());
    EXPECT_TRUE(log.contains("the new map could not be saved"));
}

TEST_F(ImportMapWriting, AMergeIsRefusedForAnUnknownMapAndForAPlanWithoutTopics) {
    seedMapTwo();
    const auto before = graph->branches();
    struct Case {
        const char* name;
        ImportPlan plan;
        std::int64_t mapId;
    };
    const std::vector<Case> cases{{"unknown map", planForSeededMap(), 99}, {"no topics", ImportPlan{"Second", {}}, 2}};
    for (const auto& c : cases) {
        EXPECT_FALSE(merge(c.plan, c.mapId)) << c.name;
        EXPECT_EQ(graph->branches(), before) << c.name;
        EXPECT_EQ(follows, 0) << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE deleted_at IS NULL AND map_id = 2"), 1);
}

TEST_F(ImportMapWriting, AMergeClosesTheOldTopicsAndTheHistoryFollowsEachNodeToItsFirstCopyInPlanOrder) {
    seedMapTwo();
    const auto outcome = merge(planForSeededMap(), 2);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->mapName, "Second");
    EXPECT_EQ(outcome->topicCount, 2);
    const auto& old = byId(*graph, oldTopic);
    ASSERT_TRUE(old.deletedAt);  // closed, still held for the timeline
    for (const auto& n : old.siteNodes) EXPECT_TRUE(n.deletedAt);
    const auto live = liveTopicsOf(2);
    ASSERT_EQ(live.size(), 2u);
    const SiteNode& firstA = live[0]->siteNodes[0];
    const SiteNode& secondA = live[1]->siteNodes[0];
    const SiteNode& newB = live[1]->siteNodes[1];
    ASSERT_EQ(follows, 1);
    EXPECT_EQ(followedNodes.at(oldA), firstA.id);  // plan order, not the mapping's own order
    EXPECT_EQ(followedNodes.at(oldB), newB.id);
    EXPECT_EQ(followedPages.at(pageA2), firstA.pages[0].id);
    EXPECT_EQ(followedPages.at(pageA1), secondA.pages[0].id);
    EXPECT_EQ(graph->currentMapId.get(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NOT NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + firstA.pages[0].id.toString() + "'"), 1);
}

TEST_F(ImportMapWriting, PagesVisitedWhileThePlanWasReviewedAreCarriedOverNotClosed) {
    seedMapTwo();
    ImportPlan plan = planForSeededMap();
    // During the review: a page joins a.example, a new topic is made, and b.example's page is closed.
    Page visited = page("https://a.example/3", "A three");
    Page elsewhere = page("https://c.example/", "C");
    editById(*graph, oldTopic, [&](Branch& b) {
        b.siteNodes[0].pages.push_back(visited);
        b.siteNodes[1].pages[0].deletedAt = Date::now();
    });
    addBranch(*graph, "Browsed meanwhile", {SiteNode(std::vector<Page>{elsewhere})}, 2);

    ASSERT_TRUE(merge(plan, 2));
    std::map<std::string, std::string> liveUrls;  // address -> topic name
    for (const Branch* b : liveTopicsOf(2))
        for (const auto& n : b->siteNodes)
            for (const auto& p : n.pages)
                if (!p.deletedAt) liveUrls[p.url.absoluteString()] = b->name;
    EXPECT_EQ(liveUrls.at("https://a.example/3"), "First");  // beside its node's other page
    EXPECT_EQ(liveUrls.at("https://c.example/"), "Browsed meanwhile");
    EXPECT_FALSE(liveUrls.count("https://b.example/"));  // closed by the user, stays closed
    EXPECT_EQ(liveUrls.size(), 5u);
    EXPECT_TRUE(followedPages.count(visited.id));
}

TEST_F(ImportMapWriting, AMergeWhoseSaveFailsPutsTheMapBackAndIsAFailure) {
    seedMapTwo();
    graph->switchToMap(1);
    db.execute("CREATE TEMP TRIGGER refuse_topics BEFORE INSERT ON main.branches BEGIN SELECT RAISE(ABORT, "
               "'disk says no'); END");
    EXPECT_FALSE(merge(planForSeededMap(), 2));
    const auto live = liveTopicsOf(2);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0]->id, oldTopic);
    for (const auto& n : live[0]->siteNodes) {
        EXPECT_FALSE(n.deletedAt);
        for (const auto& p : n.pages) EXPECT_FALSE(p.deletedAt);
    }
    EXPECT_EQ(graph->branches().size(), 1u);
    EXPECT_EQ(follows, 0);
    EXPECT_EQ(graph->currentMapId.get(), 1);
    db.execute("DROP TRIGGER refuse_topics");
    runSave(*graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NULL"), 1);
}

}  // namespace
}  // namespace ombrel::test
