#include "Database/BranchRepository.h"
#include "Database/DatabaseMigrator.h"
#include "Models/ForwardingPersistence.h"
#include "Models/GraphPlacement.h"
#include "Models/MapMenuState.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/BackgroundPriority.h"
#include "Platform/DataFolders.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Support/TestFiles.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace ombrel::test {
namespace {

class MindmapGraphLoad : public GraphTest {
public:
    /// Stores `branches` in the database as a finished earlier run would have.
    /// Stores the topics as an earlier version could have: with foreign keys off, so a
    /// row may name a row (a group, a map) that is not there.
    void storeFixture(const std::vector<Branch>& branches) {
        MindmapGraph& writer = makeGraph();
        writer.setBranches(branches);
        db.execute("PRAGMA foreign_keys=OFF");
        writer.flushPendingSave();
        settle();
        db.execute("PRAGMA foreign_keys=ON");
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
    EXPECT_EQ(graph.loadSource(), MindmapStartupGraph::Source::database);
    EXPECT_EQ(graph.branches().size(), 2u);
    EXPECT_EQ(graph.loadRepairs().orphanedSiteNodes, 1u);
    EXPECT_TRUE(byId(graph, kept.id).siteNodes[1].deletedAt.has_value());
    // The audit writes its deletion at once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + orphan.id.toString() +
                    "' AND deleted_at IS NOT NULL"),
              1);

    traceWrites();
    runSave(graph);
    // The orphan's row was written at once and the save knows it: it is not written twice.
    std::set<Write> expected{{"branches", "update", kept.id.toString()},    // summaries built at the first start
                             {"branches", "update", other.id.toString()}};
    EXPECT_EQ(takeWrites(), expected);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + orphan.id.toString() +
                    "' AND deleted_at IS NOT NULL"),
              1);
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
    EXPECT_EQ(graph.loadRepairs().danglingSubtopicLinks, 2u);
    // The repaired links are what the next save stores.
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + inGone.id.toString() + "' AND subtopic_id = '" +
                    parent.id.toString() + "'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + nowhere.id.toString() +
                    "' AND subtopic_id IS NULL"),
              1);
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
    std::size_t queued = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(byId(graph, fixture[i].id).needsRefinement, c.reason != nullptr) << c.name;
        if (c.reason) ++queued;
    }
    EXPECT_EQ(graph.loadRepairs().queuedForRefinement, queued);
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
    EXPECT_EQ(graph.loadRepairs().queuedForRefinement, 1u);
    EXPECT_TRUE(byId(graph, emptied.id).deletedAt.has_value());
    EXPECT_EQ(graph.loadRepairs().emptiedTopics, 1u);
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE id = '" + emptied.id.toString() +
                    "' AND deleted_at IS NOT NULL"),
              1);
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
    EXPECT_EQ(graph.loadRepairs().conflictingAngles, 1u);
    // The moved angle is what the next save stores.
    runSave(graph);
    auto stored = db.prepare("SELECT angle FROM branches WHERE id = '" + second.id.toString() + "'");
    ASSERT_TRUE(stored.step().isRow());
    EXPECT_DOUBLE_EQ(stored.real(0).value_or(0.0), byId(graph, second.id).angle);
}

TEST_F(MindmapGraphLoad, AngleRepairWorksAroundTheCircleAndLeavesNoTopicsTooClose) {
    struct Case {
        const char* name;
        std::vector<double> angles;
        int fixes;
    };
    const auto slots = placement::angleSlots(8);
    std::vector<double> full(slots.begin(), slots.end());
    full.push_back(slots[0] + 0.05);  // every slot taken, and one topic on top of another
    const Case cases[] = {
        {"π and −π are one direction", {3.13, -3.13}, 1},
        {"no free slot left", full, 1},
        {"apart", {0.0, 1.0, -3.0}, 0},
    };
    cap = 8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.execute("DELETE FROM pages; DELETE FROM site_nodes; DELETE FROM branches;");
        std::vector<Branch> topics;
        for (std::size_t i = 0; i < c.angles.size(); ++i) {
            topics.push_back(topic("T" + std::to_string(i), {node("https://t" + std::to_string(i) + ".example/")}, 1,
                                   c.angles[i]));
            markKeywordsMigrated(topics.back());
        }
        storeFixture(topics);
        MindmapGraph& graph = loadGraph();
        const auto& loaded = graph.branches();
        for (std::size_t i = 0; i < loaded.size(); ++i)
            for (std::size_t j = i + 1; j < loaded.size(); ++j)
                EXPECT_GE(placement::angularDistance(loaded[i].angle, loaded[j].angle), 0.1)
                    << loaded[i].name << " and " << loaded[j].name;
        EXPECT_EQ(graph.loadRepairs().conflictingAngles, static_cast<std::size_t>(c.fixes));
        graphs.clear();
        log.clear();
    }
}

TEST_F(MindmapGraphLoad, TheLegacyGraphIsRepairedAndWrittenToTheDatabaseLater) {
    nlohmann::json legacy = {{"branches", nlohmann::json::array()}, {"centerX", 10.0}, {"centerY", 20.0}};
    legacy["branches"].push_back(topic("One", {node("https://a.example/")}, 1, 0.0).toJson());
    legacy["branches"].push_back(topic("Two", {node("https://b.example/")}, 1, 2.0).toJson());
    defaults.set("mindmapGraph", legacy.dump());

    MindmapGraph& graph = loadGraph();
    EXPECT_EQ(graph.loadSource(), MindmapStartupGraph::Source::legacy);
    EXPECT_EQ(graph.branches().size(), 2u);
    EXPECT_EQ(graph.centerPosition.get(), (Point{10.0, 20.0}));
    // The summary repairs may already save at the debounce; the migration's own save
    // comes two seconds after the load.
    scheduler.advance(1.9);
    scheduler.runUntilIdle();
    settle();
    scheduler.runUntilIdle();
    EXPECT_FALSE(graph.hasPendingSave());
    scheduler.advance(0.1);
    EXPECT_TRUE(graph.hasPendingSave());
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 2);
    EXPECT_TRUE(defaults.contains("mindmapGraph"));
}

TEST_F(MindmapGraphLoad, WithNoDataAFreshGraphGetsTheMapsAndTheDefaultMap) {
    defaults.set("mindmapGraph", nlohmann::json{{"branches", nlohmann::json::array()}, {"centerX", 1.0}}.dump());
    MindmapGraph& graph = loadGraph();
    EXPECT_EQ(graph.loadSource(), MindmapStartupGraph::Source::empty);
    EXPECT_TRUE(graph.branches().empty());
    EXPECT_FALSE(graph.hasPendingSave());
    EXPECT_EQ(graph.maps.get().size(), 1u);
    EXPECT_EQ(graph.currentMapId.get(), 1);
    EXPECT_EQ(MapMenuState::shared().maps.get().size(), 1u);
}

// The text dump lists every site the user visited: a load writes it only where the user
// asked for it (a file named in the environment), never into the home folder.
TEST_F(MindmapGraphLoad, TheMapIsDumpedOnlyWhereTheUserAsks) {
    storeFixture({topic("Dumped", {node("https://dumped.example/")})});
    const auto home = platform::DataFolders::home() / "ombrel_mindmap_dump.txt";
    const auto named = dir / "asked-for.txt";
    struct Case {
        const char* name;
        const char* variable;
        bool writesNamed;
    };
    for (const Case c : {Case{"nothing asked", nullptr, false}, Case{"a file named", "asked-for.txt", true}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(named);
        if (c.variable) ::setenv("OMBREL_MINDMAP_DUMP", (dir / c.variable).c_str(), 1);
        auto env = environment();
        env.dumpFile.reset();
        graphs.push_back(MindmapGraph::load(env));
        graphs.back()->waitForSaveWorker();
        ::unsetenv("OMBREL_MINDMAP_DUMP");
        EXPECT_FALSE(std::filesystem::exists(home));
        EXPECT_EQ(std::filesystem::exists(named), c.writesNamed);
        if (c.writesNamed) EXPECT_EQ(test::modeOf(named), 0600u);
        graphs.clear();
    }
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

namespace ombrel::test {
namespace {

TEST_F(MindmapGraphLoad, ADatabaseFromANewerVersionIsShownButNeverWritten) {
    Branch kept = topic("Kept", {node("https://a.example/")}, 1, 0.0);
    SiteNode inHidden = node("https://b.example/");
    Branch hidden = topic("Hidden", {inHidden}, 1, 2.0);
    hidden.isHidden = true;
    SiteNode orphan = node("https://orphan.example/");
    orphan.pages[0].deletedAt = Date::now();  // the start-up audit wants to close it
    kept.siteNodes.push_back(orphan);
    storeFixture({kept, hidden});
    db.execute("INSERT INTO schema_version (version, applied_at) VALUES (99, datetime('now'))");
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto before = platform::readFile(dir / "ombrel.db");
    ASSERT_TRUE(before.has_value());

    std::vector<platform::Notification> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        db::kDatabaseProblemNotification, [&](const platform::Notification& n) { posted.push_back(n); });
    std::vector<std::function<void()>> background;
    db::initializeDatabase(db, defaults, [&](std::function<void()> job) { background.push_back(std::move(job)); });
    EXPECT_FALSE(log.contains("Schema is up to date"));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo["title"], "Map opened read-only");
    EXPECT_FALSE(posted[0].userInfo["message"].get<std::string>().empty());

    MindmapGraph& graph = loadGraph();
    ASSERT_EQ(graph.branches().size(), 2u);  // the map is shown
    editById(graph, kept.id, [](Branch& b) { b.name = "Renamed"; });
    graph.save();
    runSave(graph);
    graph.unhideBranchIfHidden(inHidden.id);
    graph.touchBranch(kept.id);
    graph.incrementMaturity(kept.siteNodes[0].id);
    graph.flushPendingSave();
    EXPECT_THROW(db::BranchRepository(db).insert(Branch("New", 1, 0, 1.0)), db::DatabaseError);
    EXPECT_THROW(db.execute("DELETE FROM navigation_history"), db::DatabaseError);  // nothing else writes either

    graphs.clear();
    db.close();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "ombrel.db-wal") &&
                 std::filesystem::file_size(dir.path() / "ombrel.db-wal") > 0);
    EXPECT_EQ(platform::readFile(dir / "ombrel.db"), before);
}

TEST_F(MindmapGraphLoad, UnreadableRowsAreLeftOutLeftAloneAndReported) {
    struct Ids {
        Uuid a, b, c, subtopic, filedNode, page;
    };
    struct Case {
        const char* name;
        std::function<std::string(const Ids&)> breakRow;      // SQL that spoils one row
        std::function<std::string(const Ids&)> stillSpoiled;  // counts 1 while the row is as spoiled
        std::size_t topics;
    };
    const Case cases[] = {
        {"a topic's creation date",
         [](const Ids& i) { return "UPDATE branches SET created_at = 'broken' WHERE id = '" + i.c.toString() + "'"; },
         [](const Ids& i) {
             return "SELECT COUNT(*) FROM branches WHERE created_at = 'broken' AND id = '" + i.c.toString() + "'";
         },
         2},
        {"a topic's closing date",
         [](const Ids& i) { return "UPDATE branches SET deleted_at = 'garbage' WHERE id = '" + i.c.toString() + "'"; },
         [](const Ids& i) {
             return "SELECT COUNT(*) FROM branches WHERE deleted_at = 'garbage' AND id = '" + i.c.toString() + "'";
         },
         2},
        {"a subtopic",
         [](const Ids& i) {
             return "UPDATE subtopics SET created_at = 'broken' WHERE id = '" + i.subtopic.toString() + "'";
         },
         [](const Ids& i) {
             // The subtopic row, and the site node still filed in it.
             return "SELECT COUNT(*) FROM subtopics s JOIN site_nodes n ON n.subtopic_id = s.id WHERE "
                    "s.created_at = 'broken' AND n.id = '" +
                    i.filedNode.toString() + "'";
         },
         3},
        {"a page's closing date",
         [](const Ids& i) { return "UPDATE pages SET deleted_at = 'nope' WHERE id = '" + i.page.toString() + "'"; },
         [](const Ids& i) {
             return "SELECT COUNT(*) FROM pages WHERE deleted_at = 'nope' AND id = '" + i.page.toString() + "'";
         },
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db.execute("DELETE FROM pages; DELETE FROM site_nodes; DELETE FROM subtopics; DELETE FROM branches;");
        Ids ids;
        Subtopic sub("Sub");
        SiteNode filed = node("https://filed.example/");
        filed.subtopicId = sub.id;
        Branch a = topic("A", {filed}, 1, 0.0);
        a.subtopics = {sub};
        SiteNode twoPages(std::vector<Page>{page("https://b.example/1"), page("https://b.example/2")});
        twoPages.contentSummary = "A summary";
        Branch b = topic("B", {twoPages}, 1, 2.0);
        Branch cc = topic("C", {node("https://c.example/")}, 1, 4.0);
        ids = {a.id, b.id, cc.id, sub.id, filed.id, twoPages.pages[1].id};
        for (const auto& t : {a, b, cc}) markKeywordsMigrated(t);
        storeFixture({a, b, cc});
        db.execute(c.breakRow(ids));

        std::vector<platform::Notification> posted;
        auto token = platform::NotificationCenter::defaultCenter().addObserver(
            db::kDatabaseProblemNotification, [&](const platform::Notification& n) { posted.push_back(n); });
        MindmapGraph& graph = loadGraph();
        EXPECT_EQ(graph.branches().size(), c.topics);
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_NE(posted[0].userInfo["message"].get<std::string>().find("1 entry"), std::string::npos);

        // Everything readable is edited and saved; the spoiled row stays as it was.
        graph.editBranches([](std::vector<Branch>& list) {
            for (auto& t : list) {
                t.name += " edited";
                for (auto& n : t.siteNodes) {
                    n.contentSummary += " edited";
                    for (auto& p : n.pages) p.title += " edited";
                }
                for (auto& s : t.subtopics) s.name += " edited";
            }
        });
        graph.flushPendingSave();
        EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'A edited'"), 1);  // writes go on
        EXPECT_EQ(count(c.stillSpoiled(ids)), 1);
        EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 3);
        EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 4);
        graphs.clear();
        log.clear();
    }
}

TEST_F(MindmapGraphLoad, TheStartupDumpAndLogLinesCarryNoQueryNorPageContent) {
    SiteNode visited = node("https://private.example/path?token=SECRET1#frag", "Private title");
    SiteNode orphan = node("https://orphan.example/x?session=SECRET2", "Orphan title");
    orphan.pages[0].deletedAt = Date::now();
    Branch t = topic("T", {visited, orphan});
    markKeywordsMigrated(t);
    storeFixture({t});

    MindmapGraph& graph = loadGraph();
    graph.waitForSaveWorker();
    const auto file = dir / "startup-dump.txt";
    const auto text = platform::readFile(file);
    ASSERT_TRUE(text.has_value()) << "the dump is written when the graph has loaded";
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_NE(text->find("URL: https://private.example/path?…#…"), std::string::npos);
    EXPECT_EQ(text->find("SECRET"), std::string::npos);
    EXPECT_TRUE(log.contains("soft-deleting orphaned SiteNode " + orphan.id.toString() + " (https://orphan.example/x?…)"));
    graph.addSiteNodeToBranch(t.id, node("https://new.example/?q=SECRET3", "New title"));
    graph.makeSubtopic(visited.id, t.id, "Sub");
    graph.toggleSiteNodeCollapsed(visited.id, t.id);
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_EQ(line.find(" title"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

// A map that needed every kind of start-up repair is left alone at the next start:
// the first load repairs and saves, the second finds nothing to do, logs no repair
// and writes nothing.
TEST_F(MindmapGraphLoad, RepairsConvergeASecondLoadRepairsNothing) {
    SiteNode legacy = node("https://a.example/", "Alpha page");
    legacy.contentSummary = "a.com; b.org";
    SiteNode orphan = node("https://orphan.example/");
    orphan.pages[0].deletedAt = Date::now();
    Branch unsummarised = topic("Unsummarised", {legacy, orphan, node("https://c.example/")}, 1, 0.0);
    unsummarised.semanticKeywords = "";  // queued for refinement
    SiteNode dead = node("https://dead.example/");
    dead.pages[0].deletedAt = Date::now();
    Branch emptied = topic("Emptied", {dead}, 1, 2.0);
    Subtopic gone("Gone");
    gone.deletedAt = Date::now();
    SiteNode dangling = node("https://d.example/");
    dangling.subtopicId = gone.id;
    Branch withDangling = topic("Dangling", {dangling}, 1, 4.0);
    withDangling.subtopics = {gone};
    Branch clashing = topic("Clashing", {node("https://e.example/")}, 1, 4.02);
    for (const auto& t : {unsummarised, emptied, withDangling, clashing}) markKeywordsMigrated(t);
    storeFixture({unsummarised, emptied, withDangling, clashing});

    {
        MindmapGraph& first = loadGraph();
        EXPECT_GE(first.loadRepairCount(), 7u);
        EXPECT_EQ(first.loadRepairs().danglingSubtopicLinks, 1u);
        EXPECT_EQ(first.loadRepairs().siteNodeSummaries, 1u);
        runSave(first);
        graphs.clear();
        log.clear();
    }

    traceWrites();
    MindmapGraph& second = loadGraph();
    EXPECT_EQ(second.loadRepairCount(), 0u);
    EXPECT_FALSE(second.hasPendingSave());
    for (const auto& line : log.lines())
        for (const char* repairMark : {"🩹", "🧹", "📝", "📐", "[RebuildBranch]"})
            EXPECT_EQ(line.find(repairMark), std::string::npos) << line;
    runSave(second);
    EXPECT_TRUE(takeWrites().empty());
    EXPECT_EQ(second.branches().size(), 4u);
}

// A topic closed in a session (its site nodes closed with it) keeps the summary it had
// while open: the next start neither rewrites it from the closed nodes nor counts a repair.
TEST_F(MindmapGraphLoad, AClosedTopicKeepsItsSummaryAtTheNextStart) {
    std::vector<SiteNode> nodes{node("https://a.example/", "Alpha page"), node("https://b.example/", "Beta page")};
    for (auto& n : nodes) n.rebuildSummary();
    Branch closed = topic("Closed", nodes, 1, 0.0);
    closed.subtopics = {Subtopic("Kept")};
    closed.contentSummary = closed.summaryText();
    ASSERT_NE(closed.contentSummary.find("Alpha page"), std::string::npos);
    closed.deletedAt = Date::now();
    for (auto& n : closed.siteNodes) n.deletedAt = closed.deletedAt;
    markKeywordsMigrated(closed);
    storeFixture({closed});

    MindmapGraph& graph = loadGraph();
    EXPECT_EQ(graph.loadRepairCount(), 0u);
    ASSERT_EQ(graph.branches().size(), 1u);
    EXPECT_EQ(graph.branches()[0].contentSummary, closed.contentSummary);
}

// Many topics that all need the same repair log a count, not a line each.
TEST_F(MindmapGraphLoad, ManyRepairsOfOneKindLogACount) {
    std::vector<Branch> fixture;
    for (int i = 0; i < 60; ++i) {
        Branch t = topic("T" + std::to_string(i), {node("https://t" + std::to_string(i) + ".example/")}, 1 + i % 2,
                         0.1 * (i / 2) * 3.0);
        t.semanticKeywords = "";
        fixture.push_back(t);
    }
    storeFixture(fixture);
    MindmapGraph& graph = loadGraph();
    EXPECT_GE(graph.loadRepairCount(), 120u);  // a summary and a refinement each
    const auto lines = log.lines();
    const auto queued = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("📝 Queued branch for refinement", 0) == 0;
    });
    EXPECT_EQ(queued, 20);
    EXPECT_TRUE(log.contains("60 topic summaries, 60 topics queued for refinement"));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find("[RebuildBranch]") != std::string::npos; }),
              0);
}

class MindmapGraphBackgroundLoad : public MindmapGraphLoad {
public:
    MindmapGraph& loadInBackground(std::chrono::microseconds sliceBudget) {
        auto env = environment();
        env.loadSliceBudget = sliceBudget;
        graphs.push_back(MindmapGraph::loadInBackground(env));
        return *graphs.back();
    }

    std::vector<Branch> fiveTopics() {
        std::vector<Branch> topics;
        for (int i = 0; i < 5; ++i) {
            topics.push_back(topic("T" + std::to_string(i), {node("https://t" + std::to_string(i) + ".example/")}, 1,
                                   1.2 * i));
            topics.back().contentSummary = topics.back().summaryText();  // nothing to repair
            markKeywordsMigrated(topics.back());
        }
        return topics;
    }
};

/// The program's store, noting the priority of the thread each read of the stored map
/// runs on and whether that is the store's own.
class PriorityNotingStore final : public test::ForwardingPersistence {
public:
    struct Read {
        int nice = 0;
        bool onStoreThread = false;
    };
    PriorityNotingStore(db::DatabaseManager* database, std::vector<Read>& reads)
        : ForwardingPersistence(database), reads_(reads) {}
    // The map's read runs on the store's thread: the store finishes while this class's
    // override is still the one called.
    ~PriorityNotingStore() override { inner().waitUntilIdle(); }

    MindmapStoredMap readStoredMap(bool ownConnection) override {
        reads_.push_back({platform::currentThreadNice(), inner().isStoreThread()});
        return inner().readStoredMap(ownConnection);
    }
    /// Notes each job as the store's thread begins it.
    void runInBackground(std::function<void()> job) override {
        {
            std::lock_guard lock(mutex_);
            ++jobsHandedIn_;
        }
        inner().runInBackground([this, job = std::move(job)] {
            {
                std::lock_guard lock(mutex_);
                ++jobsBegun_;
            }
            begun_.notify_all();
            job();
        });
    }
    /// Waits until the store's thread has begun every job handed in but the last; false
    /// when it has not in a minute.
    bool waitForAllButTheLastJobBegun() {
        std::unique_lock lock(mutex_);
        return begun_.wait_for(lock, std::chrono::minutes(1), [&] { return jobsBegun_ >= jobsHandedIn_ - 1; });
    }

private:
    std::vector<Read>& reads_;
    std::mutex mutex_;
    std::condition_variable begun_;
    int jobsHandedIn_ = 0;
    int jobsBegun_ = 0;
};

// Start-up can hold the taking-in of a map the worker has read: the topics stay out
// until the held step runs, then come in as they would have.
TEST_F(MindmapGraphBackgroundLoad, AHeldLoadTakesTheTopicsInOnlyOnceReleased) {
    const auto stored = fiveTopics();
    storeFixture(stored);
    MindmapGraph& graph = loadInBackground(std::chrono::milliseconds(4));
    std::function<void()> release;
    graph.holdBackgroundLoad([&](std::function<void()> step) { release = std::move(step); });
    scheduler.runUntilIdle();
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    ASSERT_TRUE(release) << "the read map was not handed to the hold";
    EXPECT_FALSE(graph.isLoaded.get());
    EXPECT_TRUE(graph.branches().empty());

    release();
    scheduler.runUntilIdle();
    EXPECT_TRUE(graph.isLoaded.get());
    ASSERT_EQ(graph.branches().size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(graph.branches()[i].id, stored[i].id);
}

// The start-up load reads and repairs the map at the lowest priority on a thread that
// ends with it, so the store's own thread keeps its priority for the writes after it; a
// load that does not yield reads on the store's thread at its priority. Either way the
// map comes in without waiting for the dump, which waits for its hold.
TEST_F(MindmapGraphBackgroundLoad, AYieldingLoadReadsBelowTheStoreAndTheDumpWaitsForItsHold) {
    const int base = platform::currentThreadNice();
    if (base >= platform::kBackgroundNice) GTEST_SKIP() << "the tests already run at the lowest priority";
    storeFixture(fiveTopics());
    const auto dumpFile = dir / "startup-dump.txt";
    struct Case {
        const char* name;
        bool yields;
    };
    for (const Case c : {Case{"the start-up load", true}, Case{"a load the user waits for", false}}) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dumpFile);
        std::vector<PriorityNotingStore::Read> reads;
        auto env = environment();
        env.backgroundLoadYields = c.yields;
        env.makePersistence = [&reads](db::DatabaseManager* database) {
            return std::make_unique<PriorityNotingStore>(database, reads);
        };
        graphs.push_back(MindmapGraph::loadInBackground(env));
        MindmapGraph& graph = *graphs.back();
        std::function<void()> release;
        graph.holdBackgroundDump([&](std::function<void()> write) { release = std::move(write); });
        scheduler.runUntilIdle();
        graph.waitForSaveWorker();
        scheduler.runUntilIdle();
        EXPECT_TRUE(graph.isLoaded.get());
        EXPECT_EQ(graph.branches().size(), 5u);
        ASSERT_EQ(reads.size(), 1u);
        EXPECT_EQ(reads[0].nice, c.yields ? platform::kBackgroundNice : base);
        EXPECT_EQ(reads[0].onStoreThread, !c.yields);
        std::atomic<int> storeNice{-100};
        graph.persistence().runInBackground([&] { storeNice = platform::currentThreadNice(); });
        graph.waitForSaveWorker();
        EXPECT_EQ(storeNice.load(), base) << "the store's thread keeps its priority";

        EXPECT_FALSE(std::filesystem::exists(dumpFile)) << "the dump waits for its hold";
        ASSERT_TRUE(release) << "the dump was not handed to the hold";
        release();
        graph.waitForSaveWorker();
        EXPECT_TRUE(std::filesystem::exists(dumpFile));
        graphs.clear();
    }
}

// At start-up the map is read only once the first page has painted: the load waits for
// its release on the store's thread, so what the store is handed meanwhile still comes
// after the read. Termination and the graph's end release a load still waiting.
TEST_F(MindmapGraphBackgroundLoad, AWaitingLoadReadsOnlyOnceReleasedAndTheStoreQueuesBehindIt) {
    storeFixture(fiveTopics());
    enum class Release { call, termination, graphEnd };
    for (const Release how : {Release::call, Release::termination, Release::graphEnd}) {
        SCOPED_TRACE(static_cast<int>(how));
        std::vector<PriorityNotingStore::Read> reads;
        auto env = environment();
        env.backgroundReadWaitsForRelease = true;
        PriorityNotingStore* store = nullptr;
        env.makePersistence = [&reads, &store](db::DatabaseManager* database) {
            auto made = std::make_unique<PriorityNotingStore>(database, reads);
            store = made.get();
            return made;
        };
        graphs.push_back(MindmapGraph::loadInBackground(env));
        MindmapGraph& graph = *graphs.back();
        std::atomic<int> readsBeforeQueuedJob{-1};
        graph.persistence().runInBackground([&] { readsBeforeQueuedJob = static_cast<int>(reads.size()); });
        // The store's thread is in the load's job, the last but one: it waits there for the release.
        ASSERT_NE(store, nullptr);
        ASSERT_TRUE(store->waitForAllButTheLastJobBegun());
        scheduler.runUntilIdle();
        EXPECT_TRUE(reads.empty()) << "the store waits with the read";
        EXPECT_EQ(readsBeforeQueuedJob.load(), -1) << "the job queued behind the load waits too";
        EXPECT_FALSE(graph.isLoaded.get());

        if (how == Release::graphEnd) {
            graphs.clear();  // returns: the read goes ahead and the store finishes
            EXPECT_EQ(readsBeforeQueuedJob.load(), 1);
            continue;
        }
        if (how == Release::call) graph.releaseBackgroundRead();
        else platform::NotificationCenter::defaultCenter().post(graph_notifications::applicationWillTerminate);
        graph.waitForSaveWorker();
        scheduler.runUntilIdle();
        EXPECT_EQ(readsBeforeQueuedJob.load(), 1) << "the queued job ran after the read";
        EXPECT_TRUE(graph.isLoaded.get());
        EXPECT_EQ(graph.branches().size(), 5u);
        graphs.clear();
    }
}

// The graph answers at once with no topics; the worker reads them; the main thread
// takes them one scheduler turn at a time when a turn's budget is spent at once,
// and only the last turn makes them the graph's, says so once and runs the waiters.
TEST_F(MindmapGraphBackgroundLoad, TheTopicsComeInSlicesThenTheGraphSaysItIsLoaded) {
    const auto stored = fiveTopics();
    storeFixture(stored);
    std::vector<bool> loadedSeen;
    int notifications = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        MindmapGraph::kDidLoadNotification, [&](const platform::Notification&) { ++notifications; });

    MindmapGraph& graph = loadInBackground(std::chrono::microseconds(0));
    EXPECT_FALSE(graph.isLoaded.get());
    EXPECT_TRUE(graph.branches().empty());
    EXPECT_EQ(graph.maps.get().size(), 1u);  // the map list is there at once
    int changes = 0;
    auto changed = graph.changed().connect([&] { ++changes; });
    graph.whenLoaded([&] { loadedSeen.push_back(graph.isLoaded.get()); });
    // A topic made while the map loads.
    const Branch made = graph.createNewBranch("Made meanwhile", node("https://made.example/"));

    scheduler.runUntilIdle();
    graph.waitForSaveWorker();  // the worker has read the map and handed it over
    EXPECT_FALSE(graph.isLoaded.get());
    EXPECT_EQ(graph.branches().size(), 1u);  // only the one made meanwhile so far
    EXPECT_TRUE(loadedSeen.empty());
    const int changesBefore = changes;
    const std::size_t turns = scheduler.runUntilIdle();
    EXPECT_GE(turns, 5u);  // one topic per turn
    EXPECT_TRUE(graph.isLoaded.get());
    EXPECT_EQ(loadedSeen, std::vector<bool>{true});
    EXPECT_EQ(notifications, 1);
    EXPECT_GT(changes, changesBefore);
    ASSERT_EQ(graph.branches().size(), 6u);
    for (std::size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(graph.branches()[i].id, stored[i].id);
    EXPECT_EQ(graph.branches().back().id, made.id);
    EXPECT_EQ(graph.loadRepairCount(), 0u);

    // Saving after the load writes the topic made meanwhile, and only that.
    traceWrites();
    graph.save();
    runSave(graph);
    const auto writes = takeWrites();
    EXPECT_TRUE(writes.count({"branches", "insert", made.id.toString()}));
    for (const auto& [table, op, id] : writes)
        for (const auto& t : stored) EXPECT_NE(id, t.id.toString()) << table << " " << op;
    changed.disconnect();
}

// Within its budget on the manual clock (which does not move by itself) the whole
// map comes in in one turn; a waiter added after the load runs at once.
TEST_F(MindmapGraphBackgroundLoad, WithinItsBudgetTheMapComesInInOneTurn) {
    storeFixture(fiveTopics());
    MindmapGraph& graph = loadInBackground(std::chrono::milliseconds(4));
    scheduler.runUntilIdle();
    graph.waitForSaveWorker();
    EXPECT_EQ(scheduler.runUntilIdle(), 1u);
    EXPECT_TRUE(graph.isLoaded.get());
    EXPECT_EQ(graph.branches().size(), 5u);
    bool ran = false;
    graph.whenLoaded([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// An empty database loads in the background as well: the graph is loaded and empty.
TEST_F(MindmapGraphBackgroundLoad, AnEmptyDatabaseLoadsToAnEmptyGraph) {
    MindmapGraph& graph = loadInBackground(std::chrono::milliseconds(4));
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    EXPECT_TRUE(graph.isLoaded.get());
    EXPECT_TRUE(graph.branches().empty());
    EXPECT_EQ(graph.loadSource(), MindmapStartupGraph::Source::empty);
}

}  // namespace
}  // namespace ombrel::test
