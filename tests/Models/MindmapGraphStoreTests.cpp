// The graph hands its rows to its store and never waits: a write made while a save
// holds the store's thread returns at once and lands after that save.

#include "Models/MindmapGraphFixture.h"

#include <future>

namespace ombrel::test {
namespace {

using MindmapGraphStore = GraphTest;

/// Holds the store's thread, inside the database's write lock as a save does, until
/// released; `held()` returns once the hold has begun.
class StoreHold {
public:
    StoreHold(MindmapGraph& graph, db::DatabaseManager& db) {
        graph.persistence().runInBackground([this, &db, release = release_.get_future().share()] {
            std::lock_guard<std::recursive_mutex> lock(db.writeLock());
            started_.set_value();
            release.wait();
        });
        started_.get_future().wait();
    }
    void release() { release_.set_value(); }

private:
    std::promise<void> started_;
    std::promise<void> release_;
};

TEST_F(MindmapGraphStore, AWriteMadeWhileASaveHoldsTheStoreReturnsAtOnceAndLandsAfterIt) {
    MindmapGraph& graph = makeGraph();
    const Uuid first = addBranch(graph, "Saved name", {node("https://a.example/")});
    const Uuid second = addBranch(graph, "Second", {node("https://b.example/")});

    StoreHold hold(graph, db);
    // The debounced save copies the topics and hands them over: it waits behind the hold.
    graph.save();
    scheduler.advance(0.5);
    scheduler.runUntilIdle();
    EXPECT_TRUE(graph.hasPendingSave());

    // Main-thread writes while the store is busy: none of them waits for the write lock.
    Branch renamed = byId(graph, first);
    renamed.name = "Immediate name";
    graph.persistBranchImmediately(renamed);
    graph.moveBranch(second, first);  // stores the order of every topic at once
    {
        // Read without waiting for the store (which `count` does).
        auto rows = db.prepare("SELECT COUNT(*) FROM branches");
        ASSERT_TRUE(rows.step().isRow());
        EXPECT_EQ(rows.int64(0), 0);
    }

    hold.release();
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    // The save ran first, then the immediate write, then the order.
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE id = '" + first.toString() + "' AND name = 'Immediate name'"),
              1);
    EXPECT_EQ(count("SELECT sort_index FROM branches WHERE id = '" + second.toString() + "'"), 0);
    EXPECT_EQ(count("SELECT sort_index FROM branches WHERE id = '" + first.toString() + "'"), 1);
}

TEST_F(MindmapGraphStore, TheFirstSaveAfterALoadWritesNothingAndAOnePageChangeWritesOneRow) {
    {
        MindmapGraph& writer = makeGraph();
        addBranch(writer, "A", {node("https://a.example/1"), node("https://a.example/2")});
        addBranch(writer, "B", {node("https://b.example/1")});
        writer.save();
        runSave(writer);
    }
    MindmapGraph& graph = loadGraph();
    runSave(graph);  // whatever the load itself scheduled
    traceWrites();

    graph.save();
    runSave(graph);
    EXPECT_EQ(takeWrites(), (std::set<Write>{}));

    const Page& target = graph.branches()[1].siteNodes[0].pages[0];
    const Uuid pageId = target.id;
    graph.updatePage(1, 0, 0, [](Page& page) { page.title = "Edited"; });
    graph.save();
    runSave(graph);
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"pages", "update", pageId.toString()}}));
}

// The background load reads the map on the store's thread and seeds the store's copies
// there, ahead of any save: the save after it looks at nothing and writes nothing.
TEST_F(MindmapGraphStore, AMapLoadedInTheBackgroundIsSavedWithoutWritingItAgain) {
    {
        MindmapGraph& writer = makeGraph();
        addBranch(writer, "A", {node("https://a.example/1"), node("https://a.example/2")});
        addBranch(writer, "B", {node("https://b.example/1")});
        writer.save();
        runSave(writer);
    }
    graphs.push_back(MindmapGraph::loadInBackground(environment()));
    MindmapGraph& graph = *graphs.back();
    graph.waitForSaveWorker();
    scheduler.runUntilIdle();
    ASSERT_TRUE(graph.isLoaded.get());
    ASSERT_EQ(graph.branches().size(), 2u);
    runSave(graph);  // whatever the load's repairs scheduled
    traceWrites();

    graph.save();
    runSave(graph);
    EXPECT_EQ(takeWrites(), (std::set<Write>{}));

    const Uuid pageId = graph.branches()[0].siteNodes[1].pages[0].id;
    graph.updatePage(0, 1, 0, [](Page& page) { page.title = "Edited"; });
    graph.save();
    runSave(graph);
    EXPECT_EQ(takeWrites(), (std::set<Write>{{"pages", "update", pageId.toString()}}));
}

TEST_F(MindmapGraphStore, AfterAFailedSaveTheNextSaveLooksAtEveryTopicAgain) {
    MindmapGraph& graph = makeGraph();
    const Uuid a = addBranch(graph, "A", {node("https://a.example/")});
    const Uuid b = addBranch(graph, "B", {node("https://b.example/")});
    graph.save();
    runSave(graph);

    db.execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.branches BEGIN SELECT RAISE(ABORT, 'refused'); END");
    editById(graph, a, [](Branch& branch) { branch.name = "A2"; });
    graph.save();
    runSave(graph);
    db.execute("DROP TRIGGER refuse");
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name = 'A2'"), 0);

    // Only the other topic changes now; the change the failed save carried goes in too.
    editById(graph, b, [](Branch& branch) { branch.name = "B2"; });
    graph.save();
    runSave(graph);
    EXPECT_EQ(count("SELECT COUNT(*) FROM branches WHERE name IN ('A2', 'B2')"), 2);
}

}  // namespace
}  // namespace ombrel::test
