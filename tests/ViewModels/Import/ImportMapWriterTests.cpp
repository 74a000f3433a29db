// Building a reviewed import into a new map and merging it into a map, on a real graph
// over a real SQLite file.

#include "ViewModels/Import/ImportMapWriter.h"

#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/AwaitTask.h"
#include "Support/MapMenuStateGuard.h"

#include <nlohmann/json.hpp>

namespace ombrel::test {
namespace {

// Runs import plans through an ImportMapWriter and checks the result twice: in the graph's memory
// and in the rows of the SQLite file behind it. SetUp stores map 2, makes the graph and gives the
// writer a pointer to it, while an observer collects the ids of announced maps. The merge tests
// start with seedMapTwo(), which also sets the ids that planForSeededMap() reads, so it has to run
// first. Failed saves are produced by a trigger that refuses inserts into branches, and those
// tests then look for leftovers of the attempt.
class ImportMapWriting : public GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        // The tests write map id 2 as a literal, so setup stops here if the insert hands out
        // another id.
        ASSERT_EQ(insertMapRow("Second"), 2);  // the fixture's map 2, stored
        graph = &makeGraph();
        writer = std::make_unique<ImportMapWriter>(ImportMapWriter::Environment{graph, [] { return Date::now(); }});
        created = platform::NotificationCenter::defaultCenter().addObserver(
            graph_notifications::mapCreated,
            [this](const platform::Notification& n) { announced.push_back(n.userInfo.at("mapId").get<std::int64_t>()); });
    }
    void TearDown() override {
        // The observer's callback captures this fixture and the writer's environment holds a raw
        // graph pointer, so both are let go before the base fixture is torn down.
        created = {};
        writer.reset();
        GraphTest::TearDown();
    }

    static PlanPage planned(const std::string& url, std::optional<Uuid> existing = std::nullopt) {
        return {*Url::parse(url), "Title of " + url, std::nullopt, existing};
    }
    // standsFor carries the id of a topic the map already has, which a merge then adds to; left
    // empty, the plan topic becomes a new one.
    static PlanTopic topic(const std::string& name, std::vector<PlanSiteNode> nodes,
                           std::optional<Uuid> standsFor = std::nullopt) {
        return {name, {}, std::move(nodes), false, standsFor};
    }
    static PlanSiteNode site(const std::string& domain, std::vector<PlanPage> pages) {
        return {domain, std::move(pages), std::nullopt};
    }

    std::optional<ImportOutcome> buildNewMap(ImportPlan plan, bool ai = false) {
        auto outcome = awaitTask(scheduler, writer->buildNewMap(std::move(plan), ai));
        EXPECT_FALSE(outcome.error);
        // The task's value is itself an optional, so this folds "no value" and "the writer gave no
        // outcome" into one nullopt. The check above keeps a task that ended in an error apart
        // from a refused or failed import.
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
        // node() has already made the first page from its address, so this one becomes pages[1].
        a.pages.push_back(page("https://a.example/2", "A two"));
        oldA = a.id;
        pageA1 = a.pages[0].id;
        pageA2 = a.pages[1].id;
        SiteNode b = node("https://b.example/", "B");
        oldB = b.id;
        pageB = b.pages[0].id;
        oldTopic = addBranch(*graph, "Old topic", {a, b}, 2);
        // Stores the seeded topic now, so that the SQL counts see it and a trigger installed later
        // meets only the inserts of the merge under test.
        graph->flushPendingSave();
    }
    /// The plan a preparation would give for map 2 as seeded: a page and a subtopic filed
    /// into its topic, and a topic of its own.
    ImportPlan planForSeededMap() {
        // Takes its target from oldTopic, which is a real topic's id only after seedMapTwo().
        // c.example goes straight into the topic, s.example through the subtopic added below.
        PlanTopic into = topic("Old topic", {site("c.example", {planned("https://c.example/")})}, oldTopic);
        into.subtopics.push_back(PlanSubtopic{"Sub", {}, {site("s.example", {planned("https://s.example/")})}, std::nullopt});
        return ImportPlan{"Second", {into, topic("Fresh", {site("fresh.example", {planned("https://fresh.example/")})})}};
    }
    // The pointers lead into the graph's own branches and keep the graph's order, so fetch them
    // after the last change to the graph and don't hold them across another.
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
    // A list rather than a flag, so that a map announced twice would show.
    std::vector<std::int64_t> announced;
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
    // Joins pages up to their map and counts the pinned ones: two from a.example and one from
    // r.example make three.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages p JOIN site_nodes s ON p.site_node_id = s.id JOIN branches b ON "
                    "s.branch_id = b.id WHERE p.pinned_at IS NOT NULL AND b.map_id = " +
                    std::to_string(mapId)),
              3);
    // This import ran with the ai flag on, and its topics carry a time of name refinement.
    for (const Branch* b : liveTopicsOf(mapId)) EXPECT_TRUE(b->nameLastRefined);

    // A second import of the same name gets a name of its own.
    const auto again = buildNewMap(plan);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mapName, "Imported 2");
}

TEST_F(ImportMapWriting, ANewMapWhoseSaveFailsLeavesNoTraceAndIsNotAnnounced) {
    // A temporary trigger belongs to this connection and leaves the file's schema alone.
    // RAISE(ABORT) makes the insert of a topic fail, and the save with it.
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
    // Nothing was seeded in this test, so a single branch here would be a remnant of the failed
    // import.
    EXPECT_TRUE(graph->branches().empty());
    EXPECT_TRUE(log.contains("the new map could not be saved"));
}

TEST_F(ImportMapWriting, AMergeIsRefusedForAnUnknownMapAndForAPlanWithoutTopics) {
    seedMapTwo();
    // A copy, not a reference, so that it still holds the old state after each merge attempt.
    const auto before = graph->branches();
    struct Case {
        const char* name;
        ImportPlan plan;
        std::int64_t mapId;
    };
    // Each case breaks one condition only: map 99 comes with a full plan, the empty plan with a
    // map that exists.
    const std::vector<Case> cases{{"unknown map", planForSeededMap(), 99}, {"no topics", ImportPlan{"Second", {}}, 2}};
    for (const auto& c : cases) {
        EXPECT_FALSE(merge(c.plan, c.mapId)) << c.name;
        EXPECT_EQ(graph->branches(), before) << c.name;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE deleted_at IS NULL AND map_id = 2"), 1);
}

// A merge only adds: the topics the map has keep every record as it was (ids, pages,
// history), the plan's topics that stand for one of them add their content to it, the
// others become topics of their own on the map's wheel.
TEST_F(ImportMapWriting, AMergeAddsToTheMapAndLeavesWhatItHeldAsItWas) {
    seedMapTwo();
    const Branch before = byId(*graph, oldTopic);
    // A topic on map 1, there to show that merging into map 2 leaves other maps' topics alone.
    const Uuid elsewhere = addBranch(*graph, "Other map's", {node("https://o.example/")}, 1);
    const Branch otherBefore = byId(*graph, elsewhere);
    const auto outcome = merge(planForSeededMap(), 2);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->mapName, "Second");
    // Counts the topic that was added to as well as the new one: "Old topic" and "Fresh".
    EXPECT_EQ(outcome->topicCount, 2);
    EXPECT_EQ(graph->currentMapId.get(), 2);

    const auto live = liveTopicsOf(2);
    ASSERT_EQ(live.size(), 2u);
    const Branch& kept = *live[0];
    EXPECT_EQ(kept.id, oldTopic);
    EXPECT_FALSE(kept.deletedAt);
    EXPECT_EQ(kept.name, before.name);
    // Two seeded site nodes plus c.example and s.example make four. The added ones follow the old
    // ones, hence the indexes 2 and 3 below.
    ASSERT_EQ(kept.siteNodes.size(), before.siteNodes.size() + 2);
    for (std::size_t i = 0; i < before.siteNodes.size(); ++i) EXPECT_EQ(kept.siteNodes[i], before.siteNodes[i]);
    EXPECT_EQ(kept.siteNodes[2].pages.at(0).url.absoluteString(), "https://c.example/");
    ASSERT_EQ(kept.subtopics.size(), 1u);
    EXPECT_EQ(kept.subtopics[0].name, "Sub");
    EXPECT_EQ(kept.siteNodes[3].subtopicId, kept.subtopics[0].id);
    EXPECT_EQ(live[1]->name, "Fresh");
    EXPECT_EQ(byId(*graph, elsewhere), otherBefore);

    settle();
    // No deleted rows: the merge extended the stored topic and did not replace it with a new one.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NOT NULL"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NULL"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE branch_id = '" + oldTopic.toString() + "'"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL AND id IN ('" + pageA1.toString() + "', '" +
                    pageA2.toString() + "', '" + pageB.toString() + "')"),
              3);
}

// The topic a plan topic stood for was closed during the review: its pages are not put
// into a closed topic but make a topic of their own.
TEST_F(ImportMapWriting, AMergeIntoATopicClosedMeanwhileMakesATopicOfItsOwn) {
    seedMapTwo();
    ImportPlan plan = planForSeededMap();
    // The plan was made first and still names oldTopic, which is closed only now, as happens when
    // the user closes it during the review.
    editById(*graph, oldTopic, [](Branch& b) { b.close(Date::now()); });
    ASSERT_TRUE(merge(plan, 2));
    const auto live = liveTopicsOf(2);
    ASSERT_EQ(live.size(), 2u);
    EXPECT_NE(live[0]->id, oldTopic);
    EXPECT_EQ(live[0]->name, "Old topic");
    // Only c.example and s.example; the closed topic keeps its own two, as the last check shows.
    EXPECT_EQ(live[0]->siteNodes.size(), 2u);
    EXPECT_EQ(byId(*graph, oldTopic).siteNodes.size(), 2u);
}

TEST_F(ImportMapWriting, AMergeWhoseSaveFailsPutsTheMapBackAndIsAFailure) {
    seedMapTwo();
    // Puts another map on show before the merge, so that the check for map 1 below proves a failed
    // merge doesn't leave the user on map 2.
    graph->switchToMap(1);
    db.execute("CREATE TEMP TRIGGER refuse_topics BEFORE INSERT ON main.branches BEGIN SELECT RAISE(ABORT, "
               "'disk says no'); END");
    const Branch before = byId(*graph, oldTopic);
    EXPECT_FALSE(merge(planForSeededMap(), 2));
    const auto live = liveTopicsOf(2);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(*live[0], before);
    EXPECT_EQ(graph->branches().size(), 1u);
    EXPECT_EQ(graph->currentMapId.get(), 1);
    db.execute("DROP TRIGGER refuse_topics");
    // With the trigger gone a save can succeed again. A "Fresh" topic still waiting to be stored
    // would be written now and raise the count to 2.
    runSave(*graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 2 AND deleted_at IS NULL"), 1);
}

}  // namespace
}  // namespace ombrel::test
