#include "Models/MapMenuState.h"
#include "Models/MindmapGraphFixture.h"

namespace ombrel::test {
namespace {

class MindmapGraphLoad : public GraphTest {
public:
    /// Stores `branches` in the database as a finished earlier run would have.
    void storeFixture(const std::vector<Branch>& branches) {
        MindmapGraph& writer = makeGraph();
        writer.setBranches(branches);
        writer.flushPendingSave();
        graphs.clear();
        log.clear();
    }

    /// A topic whose site nodes already carry summaries of the current form.
    static Branch topic(const std::string& name, std::vector<SiteNode> nodes, std::int64_t mapId = 1,
                        double angle = 0.0) {
        for (auto& n : nodes)
            if (n.contentSummary.empty()) n.contentSummary = "A summary of " + n.title();
        Branch b(name, mapId, 0, angle);
        b.siteNodes = std::move(nodes);
        b.semanticKeywords = "keywords";
        return b;
    }

    void markKeywordsMigrated(const Branch& b) { defaults.set("migration.keywordsV2." + b.id.toString(), true); }
};

TEST_F(MindmapGraphLoad, ADatabaseLoadSavesOnlyTheRecordsTheRepairsChanged) {
    SiteNode healthy = node("https://healthy.example/");
    SiteNode orphan = node("https://orphan.example/");
    orphan.pages[0].deletedAt = Date::now();
    Branch kept = topic("Kept", {healthy, orphan}, 1, 0.0);
    Branch other = topic("Other", {node("https://other.example/")}, 1, 2.0);
    markKeywordsMigrated(kept);
    markKeywordsMigrated(other);
    storeFixture({kept, other});

    MindmapGraph& graph = loadGraph();
    EXPECT_TRUE(log.contains("📦 MindmapGraph: Loaded from SQLite (2 branches)"));
    EXPECT_TRUE(log.contains("🧹 Startup audit: soft-deleting orphaned SiteNode " + orphan.id.toString() +
                             " (https://orphan.example/) — zero active pages"));
    // The audit writes its deletion at once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + orphan.id.toString() +
                    "' AND deleted_at IS NOT NULL"),
              1);

    traceWrites();
    runSave(graph);
    std::set<Write> expected{{"site_nodes", "update", orphan.id.toString()},
                             {"branches", "update", kept.id.toString()},    // summaries rebuilt at every start
                             {"branches", "update", other.id.toString()}};
    EXPECT_EQ(takeWrites(), expected);
}

TEST_F(MindmapGraphLoad, RepairsDanglingSubtopicReferences) {
    Subtopic parent("Parent"), gone("Gone");
    gone.parentId = parent.id;
    gone.deletedAt = Date::now();
    SiteNode inGone = node("https://a.example/");
    inGone.subtopicId = gone.id;
    SiteNode nowhere = node("https://b.example/");
    nowhere.subtopicId = Uuid::random();
    SiteNode closedNode = node("https://c.example/");
    closedNode.subtopicId = Uuid::random();
    closedNode.softDelete();
    Branch b = topic("T", {inGone, nowhere, closedNode});
    b.subtopics = {parent, gone};
    storeFixture({b});

    MindmapGraph& graph = loadGraph();
    const Branch& loaded = byId(graph, b.id);
    EXPECT_EQ(loaded.siteNodes[0].subtopicId, parent.id);
    EXPECT_FALSE(loaded.siteNodes[1].subtopicId.has_value());
    EXPECT_EQ(loaded.siteNodes[2].subtopicId, closedNode.subtopicId);  // deleted nodes keep theirs
    EXPECT_TRUE(log.contains("🩹 Repairing legacy dangling subtopic ref: node " + shortId(inGone.id) +
                             " (a.example) → " + shortId(parent.id)));
    EXPECT_TRUE(log.contains("🩹 Repairing legacy dangling subtopic ref: node " + shortId(nowhere.id) +
                             " (b.example) → branch root"));
}

TEST_F(MindmapGraphLoad, QueuesTopicsForRefinementForTheRightReasons) {
    struct Case {
        std::string name;
        std::string keywords;
        bool migratedFlag;
        std::string summary;
        bool hasLivePages;
        const char* reason;  // nullptr: not queued
    };
    const Case cases[] = {
        {"Empty keywords", "", false, "", true, "missing"},
        {"Old keywords", "kw", false, "", true, "v2 migration"},
        {std::string(41, 'n'), "kw", true, "", true, "mismatch"},
        {std::string(40, 'n'), "kw", true, "", true, nullptr},
        {"Cars", "kw", true, "lamborghini revuelto", true, nullptr},  // no rule tied to particular words
        {"No pages", "", false, "", false, nullptr},
    };
    std::vector<Branch> fixture;
    for (const auto& c : cases) {
        SiteNode n = node("https://x.example/" + std::to_string(fixture.size()));
        n.contentSummary = c.summary.empty() ? "A proper summary" : c.summary;
        if (!c.hasLivePages) n.pages[0].deletedAt = Date::now();
        Branch b = topic(c.name, {n, node("https://keep.example/")}, 1, fixture.size() * 0.5);
        if (!c.hasLivePages) b.siteNodes.pop_back();
        b.semanticKeywords = c.keywords;
        if (c.migratedFlag) markKeywordsMigrated(b);
        fixture.push_back(b);
    }
    storeFixture(fixture);

    MindmapGraph& graph = loadGraph();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        const auto lines = log.lines();
        const bool queued = std::find(lines.begin(), lines.end(),
                                      std::string("📝 Queued branch for refinement (keywords: ") +
                                          (c.reason ? c.reason : "") + "): " + c.name) != lines.end();
        if (c.reason) {
            EXPECT_TRUE(queued) << c.name;
            EXPECT_TRUE(byId(graph, fixture[i].id).needsRefinement) << c.name;
        } else {
            EXPECT_FALSE(byId(graph, fixture[i].id).needsRefinement) << c.name;
        }
    }
}

TEST_F(MindmapGraphLoad, RebuildsLegacySummariesAndClosesEmptiedTopics) {
    SiteNode legacy = node("https://a.example/", "Alpha page");
    legacy.contentSummary = "a.com; b.org";
    SiteNode sentence = node("https://b.example/", "Beta page");
    sentence.contentSummary = "www.example is a fine site";
    Branch withSummaries = topic("Summaries", {legacy, sentence});
    markKeywordsMigrated(withSummaries);

    SiteNode onlyDeadPages = node("https://dead.example/");
    onlyDeadPages.pages[0].deletedAt = Date::now();
    Branch emptied = topic("Emptied", {onlyDeadPages}, 1, 2.0);
    Branch bare = topic("Bare", {}, 1, 4.0);
    storeFixture({withSummaries, emptied, bare});

    MindmapGraph& graph = loadGraph();
    const Branch& summaries = byId(graph, withSummaries.id);
    EXPECT_NE(summaries.siteNodes[0].contentSummary, "a.com; b.org");
    EXPECT_EQ(summaries.siteNodes[1].contentSummary, "www.example is a fine site");
    EXPECT_TRUE(summaries.needsRefinement);
    EXPECT_TRUE(log.contains("📝 Queued branch for re-refinement (summaries improved): Summaries"));
    EXPECT_TRUE(byId(graph, emptied.id).deletedAt.has_value());
    EXPECT_TRUE(log.contains("🧹 Startup audit: soft-deleting empty branch 'Emptied'"));
    EXPECT_FALSE(byId(graph, bare.id).deletedAt.has_value());
}

TEST_F(MindmapGraphLoad, MovesTopicsThatShareAnAngleWithinOneMap) {
    Branch first = topic("First", {node("https://a.example/")}, 1, 1.00);
    Branch second = topic("Second", {node("https://b.example/")}, 1, 1.05);
    Branch elsewhere = topic("Elsewhere", {node("https://c.example/")}, 2, 1.00);
    storeFixture({first, second, elsewhere});

    MindmapGraph& graph = loadGraph();
    EXPECT_DOUBLE_EQ(byId(graph, first.id).angle, 1.00);
    EXPECT_NE(byId(graph, second.id).angle, 1.05);
    EXPECT_DOUBLE_EQ(byId(graph, elsewhere.id).angle, 1.00);
    EXPECT_TRUE(log.contains("📐 Fixed conflicting angle for 'Second' (map 1): 1.05 -> "));
    EXPECT_TRUE(log.contains("📐 Fixed 1 branches with conflicting angles across all maps"));
}

TEST_F(MindmapGraphLoad, TheLegacyGraphIsRepairedAndWrittenToTheDatabaseLater) {
    nlohmann::json legacy = {{"branches", nlohmann::json::array()}, {"centerX", 10.0}, {"centerY", 20.0}};
    legacy["branches"].push_back(topic("One", {node("https://a.example/")}, 1, 0.0).toJson());
    legacy["branches"].push_back(topic("Two", {node("https://b.example/")}, 1, 2.0).toJson());
    defaults.set("mindmapGraph", legacy.dump());

    MindmapGraph& graph = loadGraph();
    EXPECT_TRUE(log.contains("⚠️ MindmapGraph: Loaded from UserDefaults (legacy fallback) - 2 branches"));
    EXPECT_EQ(graph.centerPosition.get(), (Point{10.0, 20.0}));
    // The summary repairs may already save at the debounce; the migration's own save
    // comes two seconds after the load.
    scheduler.advance(1.9);
    EXPECT_FALSE(log.contains("📦 MindmapGraph: Migrated UserDefaults data to SQLite"));
    scheduler.advance(0.1);
    EXPECT_TRUE(log.contains("📦 MindmapGraph: Migrated UserDefaults data to SQLite"));
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 2);
    EXPECT_TRUE(defaults.contains("mindmapGraph"));
}

TEST_F(MindmapGraphLoad, WithNoDataAFreshGraphGetsTheMapsAndTheDefaultMap) {
    defaults.set("mindmapGraph", nlohmann::json{{"branches", nlohmann::json::array()}, {"centerX", 1.0}}.dump());
    MindmapGraph& graph = loadGraph();
    EXPECT_TRUE(log.contains("📦 MindmapGraph: No existing data, starting fresh"));
    EXPECT_TRUE(graph.branches().empty());
    EXPECT_FALSE(graph.hasPendingSave());
    EXPECT_TRUE(log.contains("📦 MindmapGraph: Loaded 1 maps"));
    EXPECT_TRUE(log.contains("📦 MindmapGraph: Current map ID = 1"));
    EXPECT_EQ(MapMenuState::shared().maps.get().size(), 1u);
}

TEST_F(MindmapGraphLoad, TheStoredCurrentMapIsUsedOnlyWhenItIsLive) {
    const std::int64_t third = insertMapRow("Third");
    defaults.set("currentMapId", third);
    EXPECT_EQ(loadGraph().currentMapId.get(), third);
    EXPECT_EQ(MapMenuState::shared().currentMapId.get(), third);

    db.execute("UPDATE maps SET is_active = 0 WHERE id = " + std::to_string(third));
    MindmapGraph& graph = loadGraph();
    EXPECT_EQ(graph.currentMapId.get(), 1);
    EXPECT_EQ(graph.maps.get().size(), 1u);
}

}  // namespace
}  // namespace ombrel::test
