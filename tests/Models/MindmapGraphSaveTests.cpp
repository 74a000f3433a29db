#include "Database/DatabaseLoader.h"
#include "Models/ForwardingPersistence.h"
#include "Models/MindmapGraphFixture.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <algorithm>
#include <functional>
#include <map>

namespace ombrel::test {
namespace {

using MindmapGraphSave = GraphTest;

/// Ids of a small saved graph: topic A (subtopic S, site node N1 with pages P1 and
/// P2) in map 1 and topic B (site node N2 with page P3) in map 2.
struct Sample {
    Uuid a, b, s, n1, n2, p1, p2, p3;
};

// Leaves the sample unsaved. N1 names S before S is added to the topic, which does no harm as long
// as no save runs between the two steps.
Sample buildSample(MindmapGraph& graph) {
    Sample ids;
    SiteNode n1(std::vector<Page>{GraphTest::page("https://a.example/1", "One"), GraphTest::page("https://a.example/2", "Two")});
    SiteNode n2 = GraphTest::node("https://b.example/", "Three");
    Subtopic s("Sub");
    n1.subtopicId = s.id;
    ids.n1 = n1.id;
    ids.n2 = n2.id;
    ids.p1 = n1.pages[0].id;
    ids.p2 = n1.pages[1].id;
    ids.p3 = n2.pages[0].id;
    ids.s = s.id;
    ids.a = GraphTest::addBranch(graph, "A", {n1}, 1);
    ids.b = GraphTest::addBranch(graph, "B", {n2}, 2);
    GraphTest::editById(graph, ids.a, [&](Branch& branch) { branch.subtopics.push_back(s); });
    return ids;
}

// Searches every topic in turn and sets branchIndex only when the page is found; an unknown id
// throws, so callers need no check. Changing the page through the returned reference would go
// round editBranch, so the caller below uses just the index.
Page& pageIn(MindmapGraph& graph, const Uuid& pageId, std::size_t* branchIndex) {
    for (std::size_t b = 0; b < graph.branches().size(); ++b)
        for (const auto& node : graph.branches()[b].siteNodes)
            for (const auto& page : node.pages)
                if (page.id == pageId) {
                    *branchIndex = b;
                    return const_cast<Page&>(page);
                }
    throw std::runtime_error("no such page");
}

TEST_F(MindmapGraphSave, WritesExactlyTheRowsThatChanged) {
    using Writes = std::set<Write>;
    struct Case {
        const char* name;
        // A change that creates a row hands its id out through extra, so that expected can name a
        // row that did not exist when the table was built.
        std::function<void(MindmapGraph&, const Sample&, Uuid& extra)> change;
        std::function<Writes(const Sample&, const Uuid& extra)> expected;
    };
    auto text = [](const Uuid& id) { return id.toString(); };
    // Each case compares the full set of writes, so one row too many fails as surely as one too
    // few. Binding a web view expects none, because the binding is not stored.
    const Case cases[] = {
        {"nothing", [](MindmapGraph&, const Sample&, Uuid&) {}, [](const Sample&, const Uuid&) { return Writes{}; }},
        {"rename a topic",
         [](MindmapGraph& g, const Sample& s, Uuid&) { editById(g, s.a, [](Branch& b) { b.name = "Renamed"; }); },
         [&](const Sample& s, const Uuid&) { return Writes{{"branches", "update", text(s.a)}}; }},
        {"add a page",
         [](MindmapGraph& g, const Sample& s, Uuid& extra) {
             editById(g, s.b, [&](Branch& b) {
                 b.siteNodes[0].pages.push_back(GraphTest::page("https://b.example/new"));
                 extra = b.siteNodes[0].pages.back().id;
             });
         },
         [&](const Sample&, const Uuid& extra) { return Writes{{"pages", "insert", text(extra)}}; }},
        {"bind a web view",
         [](MindmapGraph& g, const Sample& s, Uuid&) { g.bindWebView(Uuid::random(), s.p3, s.n2); },
         [](const Sample&, const Uuid&) { return Writes{}; }},
        {"prune a site node only",
         [](MindmapGraph& g, const Sample& s, Uuid&) {
             // Only the node is marked deleted. Its two pages are left alone, so a single update
             // is expected and not three.
             editById(g, s.a, [](Branch& b) { b.siteNodes[0].deletedAt = Date::now(); });
         },
         [&](const Sample& s, const Uuid&) { return Writes{{"site_nodes", "update", text(s.n1)}}; }},
        {"add a subtopic",
         [](MindmapGraph& g, const Sample& s, Uuid& extra) {
             Subtopic added("New");
             extra = added.id;
             editById(g, s.b, [&](Branch& b) { b.subtopics.push_back(added); });
         },
         [&](const Sample&, const Uuid& extra) { return Writes{{"subtopics", "insert", text(extra)}}; }},
        {"edit a page title",
         [](MindmapGraph& g, const Sample& s, Uuid&) {
             std::size_t index = 0;
             // The page serves only to find the topic's index; the edit itself goes through
             // editBranch.
             Page& p = pageIn(g, s.p3, &index);
             (void)p;
             g.editBranch(index, [&](Branch& b) { b.siteNodes[0].pages[0].title = "Changed"; });
         },
         [&](const Sample& s, const Uuid&) { return Writes{{"pages", "update", text(s.p3)}}; }},
        {"close a topic",
         [](MindmapGraph& g, const Sample& s, Uuid&) { g.closeBranch(s.a); },
         [&](const Sample& s, const Uuid&) {
             // Closing reaches down to the content: one topic, one site node and two pages make
             // four updates. The subtopic S gets no write.
             return Writes{{"branches", "update", text(s.a)},
                           {"site_nodes", "update", text(s.n1)},
                           {"pages", "update", text(s.p1)},
                           {"pages", "update", text(s.p2)}};
         }},
    };
    // Topic B lies in map 2. Without a row for that map the save would clear the topic's map
    // reference, and the expected writes would no longer be the whole story.
    ASSERT_EQ(insertMapRow("Second"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MindmapGraph& graph = makeGraph();
        // The cases share one database, so the topics of the case before are removed before a new
        // sample is stored.
        db.execute("DELETE FROM branches");
        const Sample ids = buildSample(graph);
        graph.save();
        runSave(graph);
        // The first save, which inserts the whole sample, must be finished before tracing starts.
        traceWrites();

        Uuid extra;
        c.change(graph, ids, extra);
        // A save is asked for in every case, so the case "nothing" shows that saving an unchanged
        // graph writes no row.
        graph.save();
        runSave(graph);
        EXPECT_EQ(takeWrites(), c.expected(ids, extra));
    }
}

TEST_F(MindmapGraphSave, AReloadGivesBackTheSavedGraph) {
    ASSERT_EQ(insertMapRow("Second"), 2);
    MindmapGraph& graph = makeGraph();
    const Sample ids = buildSample(graph);
    graph.bindWebView(Uuid::random(), ids.p1, ids.n1);
    graph.closeBranch(ids.b);
    graph.centerPosition.set(Point{12.5, -40.0});
    graph.save();
    runSave(graph);

    const auto loaded = db::DatabaseLoader(db).loadMindmapGraph(defaults);
    ASSERT_TRUE(loaded.has_value());
    // This is a copy, so the fields that are not stored can be emptied for the comparison without
    // touching the graph.
    auto expected = graph.branches();
    for (auto& branch : expected) {
        branch.prunedSiteNodeIdsAtClose.clear();  // not a column of the row
        // A web view exists only while the program runs, so the binding made above is expected to
        // be gone after loading.
        for (auto& node : branch.siteNodes)
            for (auto& page : node.pages) page.boundWebViewId.reset();
    }
    EXPECT_EQ(loaded->branches, expected);
    EXPECT_EQ(loaded->centerPosition, (Point{12.5, -40.0}));
}

// A save keeps foreign keys on: a row naming a row that is not stored is mended and the
// rest is written; once the named row is there, the next save of the topic names it again.
TEST_F(MindmapGraphSave, ASaveNamingRowsThatAreNotStoredWritesTheRestAndNamesThemOnceTheyAre) {
    MindmapGraph& graph = makeGraph();
    Subtopic group("Later");
    SiteNode grouped = node("https://grouped.example/", "Grouped");
    grouped.subtopicId = group.id;  // the group is not in the topic yet
    const Uuid topic = addBranch(graph, "Topic", {grouped, node("https://plain.example/", "Plain")});
    const Uuid elsewhere = addBranch(graph, "Elsewhere", {node("https://elsewhere.example/")}, 5);  // no row of map 5
    graph.save();
    runSave(graph);

    // Nothing is dropped for a missing reference: both topics, the three site nodes and their one
    // page each are stored.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 3);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + grouped.id.toString() +
                    "' AND subtopic_id IS NULL"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE id = '" + elsewhere.toString() + "' AND map_id IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    // The two cleared references are the node's subtopic and the map of "Elsewhere". Both rows
    // could be kept with an empty reference, hence 0 removed.
    EXPECT_TRUE(log.contains("2 rows named rows that are not stored: 0 removed, 2 references cleared"));

    // The group comes, and the map's row: the next saves name them.
    editById(graph, topic, [&](Branch& branch) { branch.subtopics.push_back(group); });
    // The grouped node itself was not edited. The save must remember that its stored reference
    // differs from the one in memory and write it now that the group is there.
    graph.save();
    runSave(graph);
    db.execute("INSERT INTO maps (id, name, color_palette, created_at, last_accessed_at, is_active) "
               "VALUES (5, 'Five', 'default', '2020-01-01T00:00:00Z', '2020-01-01T00:00:00Z', 1)");
    // The map's row was added by plain SQL, which the graph does not notice. The rename gives the
    // topic a change to save, and with it the map reference is written again.
    editById(graph, elsewhere, [](Branch& branch) { branch.name = "Elsewhere again"; });
    graph.save();
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes WHERE id = '" + grouped.id.toString() + "' AND subtopic_id = '" +
                    group.id.toString() + "'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE map_id = 5"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

TEST_F(MindmapGraphSave, ABurstOfChangesGivesOneSaveWithTheLastState) {
    MindmapGraph& graph = makeGraph();
    const Uuid id = addBranch(graph, "v", {node("https://a.example/")});
    graph.save();
    runSave(graph);
    traceWrites();
    // Five changes within a tenth of a second.
    for (int i = 0; i < 5; ++i) {
        editById(graph, id, [&](Branch& b) { b.name = "v" + std::to_string(i); });
        graph.save();
        // The clock moves after the first four changes only, 4 times 0.025 s, so the last change
        // comes at 0.1 s and no time passes after it.
        if (i < 4) scheduler.advance(0.025);
    }
    // The store writes on its own thread. Without this wait, a save started too early might not
    // have reached the trace yet and would go unnoticed.
    graph.waitForSaveWorker();
    EXPECT_TRUE(takeWrites().empty());
    runSave(graph);
    // Five renames give one update, and the row holds v4, the last name.
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"branches", "update", id.toString()}}));
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'v4'"), 1);
}

// Pages filed one after another with no pause long enough for the save to wait for: each
// page's row is in the file no later than a fifth of a second after its filing, however
// long the filing goes on, which leaves a busy machine a margin within the half second
// that a process killed may lose.
TEST_F(MindmapGraphSave, PagesFiledWithoutAPauseAreEachWrittenWithinAFifthOfASecond) {
    MindmapGraph& graph = makeGraph();
    const Uuid id = addBranch(graph, "Reading", {node("https://a.example/")});
    graph.save();
    runSave(graph);
    // Sixty pages at this pace make three seconds of filing without a pause. A save that started
    // its wait afresh at every change would not run in all that time.
    constexpr double kInterval = 0.05;
    constexpr double kLongestWait = 0.2;
    std::vector<std::pair<std::string, double>> filed;  // page id, filed at
    std::set<std::string> written;
    for (int i = 0; i < 60; ++i) {
        std::string pageId;
        editById(graph, id, [&](Branch& b) {
            pageId = b.siteNodes[0].addPage(*Url::parse("https://a.example/" + std::to_string(i)), "Page")->id.toString();
        });
        graph.save();
        // The time is taken before the clock moves on, so a page's age is counted from its own
        // save request.
        filed.emplace_back(pageId, scheduler.monotonicNow());
        scheduler.advance(kInterval);
        settle();
        auto rows = db.prepare("SELECT id FROM pages");
        while (rows.step().isRow()) written.insert(*rows.string(0));
        for (const auto& [page, at] : filed) {
            if (written.count(page)) continue;
            // Pages are looked at every 0.05 s. One that is unwritten 0.20 s after its filing
            // still passes, as the small addition absorbs rounding, but at 0.25 s the test fails.
            ASSERT_LT(scheduler.monotonicNow() - at, kLongestWait + 1e-9)
                << "page " << page << " filed " << (scheduler.monotonicNow() - at) << " s ago is not written yet";
        }
    }
}

TEST_F(MindmapGraphSave, AFlushWritesAtOnceAndReplacesThePendingSave) {
    MindmapGraph& graph = makeGraph();
    addBranch(graph, "A", {node("https://a.example/")});
    graph.save();
    graph.flushPendingSave();
    // Counted straight after the flush, with neither queue nor clock moved, so the flush must not
    // return before the rows are written.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 1);
    EXPECT_FALSE(graph.hasPendingSave());
    traceWrites();
    // Had the save asked for earlier survived the flush, it would run here and might show up in
    // the trace.
    runSave(graph);
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(MindmapGraphSave, AFlushOfAnEmptyGraphStoresTheCentre) {
    MindmapGraph& graph = makeGraph();
    graph.flushPendingSave();
    // There are no topics to write, yet the flush must not stop early: the centre is kept in the
    // defaults, not in a table. This test sets none, so the graph's initial values are expected.
    EXPECT_EQ(defaults.value("mindmapCenterPosition"), nlohmann::json::array({400.0, 300.0}));
}

TEST_F(MindmapGraphSave, TerminationFlushesEveryGraphIncludingOneReadFromTheLegacyForm) {
    MindmapGraph& graph = makeGraph();
    addBranch(graph, "Built", {node("https://a.example/")});
    graph.save();

    nlohmann::json legacy = {{"branches", nlohmann::json::array()}, {"centerX", 1.0}, {"centerY", 2.0}};
    Branch old("Legacy", 1, 0, 0.0);
    old.siteNodes.push_back(node("https://legacy.example/"));
    legacy["branches"].push_back(old.toJson());
    // A graph made from the legacy form takes another way of construction than makeGraph, and must
    // listen for the termination notice just the same.
    graphs.push_back(MindmapGraph::fromLegacyJson(legacy, environment()));
    graphs.back()->save();

    // The rows are counted directly after the post, with no queue run in between, because a
    // program that is ending gets no further turn.
    platform::NotificationCenter::defaultCenter().post(graph_notifications::applicationWillTerminate);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name IN ('Built', 'Legacy')"), 2);
    EXPECT_FALSE(graph.hasPendingSave());
}

TEST_F(MindmapGraphSave, AGraphReleasedWithASavePendingWritesNothing) {
    {
        // The reference is confined to this block because clearing graphs destroys the graph it
        // names.
        MindmapGraph& graph = makeGraph();
        addBranch(graph, "A", {node("https://a.example/")});
        graph.save();
        graphs.clear();
    }
    // Moves the clock well past the save's delay. A timer that outlived the graph would fire here
    // and work on a destroyed object.
    scheduler.advance(1.0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches"), 0);
}

/// A store that keeps the copies it is handed until the test lets them through, as a
/// store busy with a long write does.
class HoldingStore final : public ForwardingPersistence {
public:
    using ForwardingPersistence::ForwardingPersistence;
    // Waits for the writes already let through. Copies still held are dropped with the object, and
    // their done callbacks are not called.
    ~HoldingStore() override { inner().waitUntilIdle(); }

    struct Held {
        std::shared_ptr<std::vector<Branch>> branches;
        Point center;
        SaveDone done;
    };
    // Takes over the copy and its callback without answering, so for the graph this save stays
    // unfinished until letThrough.
    void save(std::shared_ptr<std::vector<Branch>> branches, Point center, SaveDone done) override {
        held.push_back({std::move(branches), center, std::move(done)});
        // Keeps the highest number held at one time, since held itself is emptied again before a
        // test ends.
        mostHeld = std::max(mostHeld, held.size());
    }
    // Held copies count as queued along with those of the inner store. Leaving them out would make
    // this store look idle while it holds work.
    int queuedSaves() const override { return static_cast<int>(held.size()) + inner().queuedSaves(); }
    // Passes the copies on in the order they came. Their contents are moved out, so the emptied
    // entries must be cleared, and save must not be entered again during the loop, as that would
    // change the vector being walked.
    void letThrough() {
        for (auto& copy : held) inner().save(std::move(copy.branches), copy.center, std::move(copy.done));
        held.clear();
    }

    std::vector<Held> held;
    std::size_t mostHeld = 0;
};

/// A graph whose store holds what it is handed until told to let it through.
class MindmapGraphOverAHoldingStore : public MindmapGraphSave {
protected:
    MindmapGraph& graphOverAHoldingStore(HoldingStore*& store) {
        auto env = environment();
        // The factory writes through a reference to the caller's pointer, so that variable must
        // still exist when the graph makes its store. The graph owns the store, and the raw
        // pointer is valid only as long as it does.
        env.makePersistence = [&store](db::DatabaseManager* database) {
            auto made = std::make_unique<HoldingStore>(database);
            store = made.get();
            return made;
        };
        graphs.push_back(std::make_unique<MindmapGraph>(env));
        MindmapGraph& graph = *graphs.back();
        // This graph is not built by makeGraph, so it is given its map list here.
        graph.maps.set({mapRecord(1, "Default Map")});
        return graph;
    }
};

// While the store is busy with a long write, a change at every moment (pages filed
// while a large map's first save is written) is not copied again and again: the store
// holds at most the copy it writes and the one after, and what changed meanwhile is
// written once it lets them through.
TEST_F(MindmapGraphOverAHoldingStore, ABusyStoreHoldsAtMostTwoCopiesAndNoChangeIsLost) {
    HoldingStore* store = nullptr;
    MindmapGraph& graph = graphOverAHoldingStore(store);
    // The pointer is set only if the graph has already called the factory while being constructed.
    ASSERT_NE(store, nullptr);
    const Uuid id = addBranch(graph, "v", {node("https://a.example/")});
    for (int i = 0; i < 12; ++i) {
        editById(graph, id, [&](Branch& b) { b.name = "v" + std::to_string(i); });
        graph.save();
        // At 0.3 s per change each delay runs out before the next change comes. Without a limit
        // the store would therefore collect twelve copies.
        scheduler.advance(0.3);
        scheduler.runUntilIdle();
    }
    EXPECT_LE(store->mostHeld, 2u) << "a copy was made at every change while the store was busy";

    // The first round frees the held copies, and the waiting change then makes a new one that
    // needs another round. The limit of five turns a graph that never finishes into a failure and
    // not an endless loop.
    for (int round = 0; round < 5 && (!store->held.empty() || graph.hasPendingSave()); ++round) {
        store->letThrough();
        runSave(graph);
    }
    EXPECT_TRUE(store->held.empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'v11'"), 1);
}

// A save that waited for the busy store starts as soon as the store answers one of
// its copies, not at a later look.
TEST_F(MindmapGraphOverAHoldingStore, ASaveThatWaitedForTheStoreStartsAtItsAnswer) {
    HoldingStore* store = nullptr;
    MindmapGraph& graph = graphOverAHoldingStore(store);
    ASSERT_NE(store, nullptr);
    const Uuid id = addBranch(graph, "v", {node("https://a.example/")});
    for (int i = 0; i < 3; ++i) {
        editById(graph, id, [&](Branch& b) { b.name = "w" + std::to_string(i); });
        graph.save();
        scheduler.advance(0.3);
        scheduler.runUntilIdle();
    }
    // The copies of w0 and w1 are held and w2 is the save that waits. Exactly two are needed, or
    // the next step would not test a waiting save.
    ASSERT_EQ(store->held.size(), 2u);
    ASSERT_TRUE(graph.hasPendingSave());

    // The store answers both copies; the clock does not move.
    store->letThrough();
    // First the store's thread finishes its writes, then the main queue handles the answers. With
    // the clock standing still, a save that relied on a timer would not start.
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    ASSERT_EQ(store->held.size(), 1u) << "the waiting save did not start at the store's answer";
    store->letThrough();
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    EXPECT_FALSE(graph.hasPendingSave());
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'w2'"), 1);
}

TEST_F(MindmapGraphSave, AFailedSaveKeepsItsChangesAndIsRetried) {
    MindmapGraph& graph = makeGraph();
    const Uuid kept = addBranch(graph, "Kept", {node("https://kept.example/")});
    graph.save();
    runSave(graph);

    // The trigger refuses only nodes whose topic is "boom", so the save fails in the middle, after
    // the new topic's row but before its node.
    db.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.site_nodes WHEN NEW.topic = 'boom' "
               "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    SiteNode failing = node("https://boom.example/");
    failing.topic = "boom";
    const Uuid added = addBranch(graph, "Added", {failing});
    // A harmless change shares the failing save. It is rolled back with the rest, so the retry has
    // to bring it again.
    editById(graph, kept, [](Branch& b) { b.name = "Kept and renamed"; });
    // Left unset it means that the callback never came; an empty text means success and any other
    // text is the error.
    std::optional<std::string> failure;
    graph.saveNowThen([&](bool written, const std::string& error) { failure = written ? "" : error; });
    runSave(graph);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("refused"), std::string::npos) << *failure;
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE id = '" + added.toString() + "'"), 0);  // rolled back

    db.execute("DROP TRIGGER temp.refuse");
    // Tracing starts after the failed attempt, so only the retry's writes are compared.
    traceWrites();
    scheduler.advance(5.0);  // the retry, with no further change
    // Four writes are due: the rename of "Kept", and the inserts of the new topic, its node and
    // its page. The page and node of "Kept" were stored by the first save and must not appear.
    runSave(graph);
    // Exactly the changes of the failed save, nothing that was saved before it.
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"branches", "update", kept.toString()},
                                            {"branches", "insert", added.toString()},
                                            {"site_nodes", "insert", failing.id.toString()},
                                            {"pages", "insert", failing.pages[0].id.toString()}}));
}

TEST_F(MindmapGraphSave, TheUserIsToldOnceWhenSavingKeepsFailing) {
    MindmapGraph& graph = makeGraph();
    int told = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mindmapSaveFailing, [&](const platform::Notification& n) {
            ++told;
            // A notice must carry a text to show, so an empty message fails the test even when the
            // count is right.
            EXPECT_FALSE(n.userInfo["message"].get<std::string>().empty());
        });
    int recovered = 0;
    auto recoveredToken = platform::NotificationCenter::defaultCenter().addObserver(
        graph_notifications::mindmapSaveRecovered, [&](const platform::Notification&) { ++recovered; });
    db.execute("CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.branches BEGIN SELECT RAISE(ABORT, 'disk'); END");
    addBranch(graph, "A", {node("https://a.example/")});
    // Each of the six saves fails, as the topic's insert is refused every time. One notice is
    // expected in all, and none of recovery.
    for (int i = 0; i < 6; ++i) {
        graph.save();
        runSave(graph);
    }
    EXPECT_EQ(told, 1);
    EXPECT_EQ(recovered, 0);

    // Once a save succeeds again, the user is told it works, once.
    db.execute("DROP TRIGGER refuse");
    // The first round stores the topic that has been waiting and reports recovery. The second
    // shows that later successes stay quiet.
    for (int i = 0; i < 2; ++i) {
        graph.save();
        runSave(graph);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'A'"), 1);
    EXPECT_EQ(recovered, 1);
}

TEST_F(MindmapGraphSave, APageRefusedByTheUniqueAddressIsNotCountedAsSaved) {
    MindmapGraph& graph = makeGraph();
    // Both pages are live and have the same address, so the second clashes with the first in the
    // same save.
    SiteNode twin(std::vector<Page>{page("https://a.example/same", "First"), page("https://a.example/same", "Second")});
    const Uuid first = twin.pages[0].id;
    const Uuid second = twin.pages[1].id;
    const Uuid topic = addBranch(graph, "A", {twin});
    graph.save();
    runSave(graph);
    // The refusal costs only the clashing page. Topic, node and first page are stored, unlike with
    // an error that rolls the whole save back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages"), 1);
    EXPECT_EQ(log.count("not saved yet"), 1u);

    // Another save retries the refused page without repeating the report.
    editById(graph, topic, [](Branch& b) { b.name = "A2"; });
    graph.save();
    runSave(graph);
    EXPECT_EQ(log.count("not saved yet"), 1u);

    // Once the clash is gone the page is stored, with its latest edits.
    editById(graph, topic, [](Branch& b) {
        // Only live pages compete for an address, so marking the first page deleted frees it for
        // the second.
        b.siteNodes[0].pages[0].deletedAt = Date::now();
        b.siteNodes[0].pages[1].title = "Second, edited";
    });
    graph.save();
    runSave(graph);
    // The new title was set after the page had been refused, so the retry must take the page as it
    // is now and not the copy it failed with.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + second.toString() + "' AND title = 'Second, edited'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + first.toString() + "' AND deleted_at IS NOT NULL"), 1);
}

TEST_F(MindmapGraphSave, ImmediateWritesInsertThenUpdateAndReportFailures) {
    MindmapGraph& graph = makeGraph();
    const Uuid topic = addBranch(graph, "A", {node("https://a.example/")});
    const Branch branch = byId(graph, topic);
    // No ordinary save runs in this test. The rows must be written from the top down, since a node
    // names its topic and a page its node.
    graph.persistBranchImmediately(branch);
    graph.persistSiteNodeImmediately(branch.siteNodes[0], topic);
    Page p = branch.siteNodes[0].pages[0];
    graph.persistPageImmediately(p, branch.siteNodes[0].id);
    p.title = "Updated";
    // The page has the same id as in the call before, so this write has to become an update of
    // that row.
    graph.persistPageImmediately(p, branch.siteNodes[0].id);
    graph.waitForSaveWorker();  // the store writes on its own thread
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE title = 'Updated'"), 1);

    Page twin = page("https://a.example/", "Twin");
    graph.persistPageImmediately(twin, branch.siteNodes[0].id);
    graph.waitForSaveWorker();
    EXPECT_EQ(count("SELECT COUNT(*) FROM pages WHERE id = '" + twin.id.toString() + "'"), 0)
        << "a second live page at the address of one is not written";

    db.close();
    graph.persistBranchImmediately(branch);
    // The caller gets no error back from an immediate write. The failure shows only in the log,
    // once the store's thread has tried it.
    graph.waitForSaveWorker();
    EXPECT_TRUE(log.contains("⚠️ MindmapGraph: immediate branch persist failed for " + shortId(topic) + ": "));
}

// A row written at once must not leave the saved copy behind: a later change back to
// the value saved before must still reach the database.
TEST_F(MindmapGraphSave, AChangeBackAfterAnImmediateWriteIsSaved) {
    struct Ids {
        Uuid topic, node, page;
    };
    struct Case {
        const char* name;
        std::function<void(MindmapGraph&, const Ids&)> before;     // saved state
        std::function<void(MindmapGraph&, const Ids&)> immediate;  // writes a row at once
        std::function<void(MindmapGraph&, const Ids&)> back;       // back to the saved state
        std::function<std::string(const Ids&)> expectedRowSql;     // counts 1 when the row is right
    };
    // Serves both as the saved state and as the change back to it, so start and end are the same
    // value.
    auto hide = [](MindmapGraph& g, const Ids& ids) { editById(g, ids.topic, [](Branch& b) { b.isHidden = true; }); };
    auto hiddenRow = [](const Ids& ids) {
        return "SELECT COUNT(*) FROM branches WHERE is_hidden = 1 AND id = '" + ids.topic.toString() + "'";
    };
    // In the first case the row is saved with is_hidden 1, the immediate write makes it 0, and the
    // graph then returns to 1. Compared with the copy of the first save, 1 would equal 1, nothing
    // would be written and the row would stay 0. The immediate write must therefore bring that
    // copy up to date.
    const Case cases[] = {
        {"unhide on navigation, then hide all", hide,
         [](MindmapGraph& g, const Ids& ids) { g.unhideBranchIfHidden(ids.node); },
         [](MindmapGraph& g, const Ids&) { g.hideAllBranches(); }, hiddenRow},
        {"touch, then hide", hide, [](MindmapGraph& g, const Ids& ids) { g.touchBranch(ids.topic); }, hide, hiddenRow},
        {"maturity, then back", [](MindmapGraph&, const Ids&) {},
         [](MindmapGraph& g, const Ids& ids) { g.incrementMaturity(ids.node); },
         [](MindmapGraph& g, const Ids& ids) {
             editById(g, ids.topic, [](Branch& b) { b.siteNodes[0].maturity = 1; });
         },
         [](const Ids& ids) {
             return "SELECT COUNT(*) FROM site_nodes WHERE maturity = 1 AND id = '" + ids.node.toString() + "'";
         }},
        {"pin a page at once, then unpin", [](MindmapGraph&, const Ids&) {},
         [](MindmapGraph& g, const Ids& ids) {
             editById(g, ids.topic, [](Branch& b) { b.siteNodes[0].pages[0].pinnedAt = Date::now(); });
             const Branch& b = byId(g, ids.topic);
             // The edit above changes only memory; this call stores the row at once, before any
             // ordinary save has seen the pin.
             g.persistPageImmediately(b.siteNodes[0].pages[0], ids.node);
         },
         [](MindmapGraph& g, const Ids& ids) {
             editById(g, ids.topic, [](Branch& b) { b.siteNodes[0].pages[0].pinnedAt.reset(); });
         },
         [](const Ids& ids) {
             return "SELECT COUNT(*) FROM pages WHERE pinned_at IS NULL AND id = '" + ids.page.toString() + "'";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MindmapGraph& graph = makeGraph();
        Ids ids;
        SiteNode n = node("https://a.example/x");
        ids.node = n.id;
        ids.page = n.pages[0].id;
        ids.topic = addBranch(graph, "A", {n});
        c.before(graph, ids);
        graph.save();
        runSave(graph);
        c.immediate(graph, ids);
        c.back(graph, ids);
        graph.save();
        runSave(graph);
        // Earlier cases leave their rows in the database, so each query also names the id of its
        // own record.
        EXPECT_EQ(count(c.expectedRowSql(ids)), 1);
    }
}

TEST_F(MindmapGraphSave, WhatAnImmediateWriteStoredIsNotWrittenAgain) {
    MindmapGraph& graph = makeGraph();
    SiteNode n = node("https://a.example/x");
    const Uuid topic = addBranch(graph, "A", {n});
    // As many fields as possible get values of their own. If an immediate write failed to record
    // one of them in the saved copy, the next save would see a difference and write the row again.
    editById(graph, topic, [](Branch& b) {
        b.isHidden = true;
        b.isPinned = true;
        b.isCollapsed = true;
        b.contentSummary = "summary";
        b.semanticKeywords = "keywords";
        b.nameLastRefined = Date::now();
        b.pendingNaming = true;
        b.needsRefinement = true;
        b.resurrectedFromBranchId = Uuid::random();
        b.character = NodeCharacter::wavy;
        b.prunedSiteNodeIdsAtClose = {Uuid::random()};
    });
    graph.save();
    runSave(graph);
    graph.touchBranch(topic);
    graph.incrementMaturity(n.id);
    graph.waitForSaveWorker();
    // Tracing starts once both immediate writes are done, so any write seen now is a repetition.
    traceWrites();
    graph.save();
    runSave(graph);
    EXPECT_TRUE(takeWrites().empty());
}

TEST_F(MindmapGraphSave, WithoutAnOpenDatabaseTheSaveStopsAndKeepsTheCentre) {
    MindmapGraph& graph = makeGraph();
    // A known centre is placed in the defaults first. It must survive, because a centre stored
    // without its topics would not match the rows left in the database.
    defaults.set("mindmapCenterPosition", nlohmann::json::array({1.0, 2.0}));
    db.close();
    std::optional<std::string> failure;
    graph.saveNowThen([&](bool written, const std::string& error) { failure = written ? "" : error; });
    runSave(graph);
    EXPECT_EQ(failure, "the database is not open");
    EXPECT_EQ(defaults.value("mindmapCenterPosition"), nlohmann::json::array({1.0, 2.0}));
}

}  // namespace
}  // namespace ombrel::test

namespace ombrel::test {
namespace {

/// A main queue run one job at a time, so that a test can act between two slices of
/// the save's snapshot.
class SteppingScheduler final : public platform::Scheduler {
public:
    // Posting only queues the job. Nothing runs until the test asks, even when a running job posts
    // another.
    void post(Job job) override { jobs_.push_back(std::move(job)); }
    // The delay is ignored: a delayed job waits for fireTimers, however short or long its time.
    // Ids start at 1 and are not reused.
    TimerId postDelayed(double, Job job) override {
        timers_[++next_] = std::move(job);
        return next_;
    }
    // A repeating job is dropped and never runs, but it still gets an id of its own, so cancelling
    // it cannot hit another timer.
    TimerId postRepeating(double, Job) override { return ++next_; }
    void cancel(TimerId id) override { timers_.erase(id); }
    double monotonicNow() const override { return 0; }
    bool isMainThread() const override { return true; }

    // The due timers are moved out first. A job that sets a new timer thus adds it for the next
    // call and does not disturb this loop.
    void fireTimers() {
        auto due = std::move(timers_);
        timers_.clear();
        for (auto& [id, job] : due) job();
    }
    bool runOne() {
        if (jobs_.empty()) return false;
        // The job leaves the queue before it runs, because it may post another one and so move the
        // vector's storage.
        Job job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
        job();
        return true;
    }
    void runAll() {
        // Jobs posted by jobs are run too, so this ends only when nothing new is queued.
        while (runOne()) {
        }
    }

private:
    std::vector<Job> jobs_;
    std::map<TimerId, Job> timers_;
    TimerId next_ = 0;
};

using MindmapGraphSnapshot = GraphTest;

TEST_F(MindmapGraphSnapshot, AChangeBetweenTwoSlicesIsInTheSave) {
    SteppingScheduler stepping;
    // Set before the graph is built, so that the graph's jobs and timers go to this queue from the
    // start.
    platform::Scheduler::setMain(&stepping);
    auto env = environment();
    env.snapshotSliceBudget = std::chrono::microseconds(0);  // one site node per slice
    auto graph = std::make_unique<MindmapGraph>(env);
    const Uuid first = addBranch(*graph, "First", {node("https://a.example/1"), node("https://a.example/2")});
    addBranch(*graph, "Second", {node("https://b.example/1"), node("https://b.example/2")});

    graph->save();
    stepping.fireTimers();                 // the first slice copies part of "First"
    // A save still pending here is what gives the test its meaning: with four nodes and one per
    // slice, the copy has begun but is not finished.
    ASSERT_TRUE(graph->hasPendingSave());
    // The topic was partly copied under its old name, so the snapshot must notice the edit and
    // take the topic again.
    editById(*graph, first, [](Branch& b) { b.name = "First, renamed"; });
    // The first run copies the remaining slices and hands them to the store. After the wait for
    // its thread, the second run handles the answer it posted.
    stepping.runAll();
    graph->waitForSaveWorker();
    stepping.runAll();

    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'First, renamed'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM site_nodes"), 4);
    // The graph has to go while its own queue is still the main one. The shared scheduler is then
    // put back, since the pointer would otherwise name a local object that ends with this test.
    graph.reset();
    platform::Scheduler::setMain(&scheduler);
}

}  // namespace
}  // namespace ombrel::test
