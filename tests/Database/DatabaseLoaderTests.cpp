/*
 * Exercises rebuilding the mindmap graph from its stored topics, subtopics, site nodes and pages,
 * and the choice of graph at startup. Tests write rows through the repositories, damage some with
 * raw SQL, and compare the loaded snapshot with the objects kept in memory. Page reading with two
 * threads is held against a one-thread read of the same data. The startup tests separate an empty
 * database, which may fall back to the legacy graph, from an unreadable one, which must not and
 * which then refuses writes.
 */
#include "Database/BranchRepository.h"
#include "Database/DatabaseLoader.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "DatabaseTestSupport.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Platform/DataFolders.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;

namespace {

// The loader and the repositories share the connection db, so the loader sees what a test has just
// written, even before a commit.
struct LoaderFixture : MigratedDatabase {
    platform::DefaultsStore defaults{dir / "defaults.json"};
    DatabaseLoader loader{db};

    /// A topic with a nested subtopic, two site nodes (one a child, in the subtopic)
    /// and three pages, written through the repositories.
    Branch storeFullTopic(const std::string& name, double time) {
        // The returned object is the expected value for the loader, so it has to carry everything
        // that is written to the tables. The times from time + 1 to time + 5 give parent, child
        // and pages a definite order.
        Branch branch = makeBranch(name, time);
        Subtopic parent("Parent", std::nullopt, at(time + 1));
        parent.lastInteractedAt = at(time + 1);
        Subtopic child("Child", parent.id, at(time + 2));
        child.lastInteractedAt = at(time + 2);
        branch.subtopics = {parent, child};
        SiteNode root = makeNode({makePage("https://a.test/", "A", time + 3), makePage("https://a.test/2", "A2", time + 4)},
                                 time + 3);
        SiteNode leaf = makeNode({makePage("https://b.test/", "B", time + 5)}, time + 5);
        leaf.parentId = root.id;
        leaf.subtopicId = child.id;
        // Names the second page of the root, which is not stored yet when the node row is
        // inserted.
        root.lastViewedPageId = root.pages[1].id;
        branch.siteNodes = {root, leaf};
        BranchRepository(db).insert(branch);
        // Rows go in from the top down: the branch, its subtopics with the parent before the
        // child, then each node followed by its own pages.
        for (const auto& s : branch.subtopics) SubtopicRepository(db).insert(s, branch.id);
        for (const auto& n : branch.siteNodes) {
            SiteNodeRepository(db).insert(n, branch.id);
            for (const auto& p : n.pages) PageRepository(db).insert(p, n.id);
        }
        return branch;
    }
};

}  // namespace

TEST(DatabaseLoader, EmptyDatabaseGivesNoGraph) {
    LoaderFixture f;
    LogCapture log;
    EXPECT_FALSE(f.loader.hasData());
    EXPECT_FALSE(f.loader.loadMindmapGraph(f.defaults));
    // An empty database gives counts of zero, while a connection that is not open gives no counts
    // at all.
    EXPECT_EQ(f.loader.getCounts(), (DatabaseLoader::Counts{0, 0, 0}));
}

TEST(DatabaseLoader, RebuildsEveryTopicWithItsContent) {
    LoaderFixture f;
    const auto first = f.storeFullTopic("First", 1'700'000'000);
    auto second = f.storeFullTopic("Second", 1'700'001'000);
    // Closing the second topic shows that a topic with deletedAt set is loaded in full, along with
    // its nodes and pages.
    second.deletedAt = at(1'700'002'000);
    BranchRepository(f.db).update(second);
    LogCapture log;
    auto graph = f.loader.loadMindmapGraph(f.defaults);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->branches.size(), 2u);
    EXPECT_EQ(graph->branches[0], first);
    EXPECT_EQ(graph->branches[1], second);
    EXPECT_EQ(graph->centerPosition, (Point{400, 300}));
    // Two topics with two nodes each and three pages each give 2, 4 and 6, and the closed topic is
    // included.
    EXPECT_EQ(f.loader.getCounts(), (DatabaseLoader::Counts{2, 4, 6}));
}

TEST(DatabaseLoader, OnlyClosedTopicsStillCountAsData) {
    LoaderFixture f;
    auto closed = makeBranch("Closed", 1'700'000'000);
    closed.deletedAt = at(1'700'000'500);
    BranchRepository(f.db).insert(closed);
    // If closed topics were ignored here, a database holding nothing else would look empty.
    EXPECT_TRUE(f.loader.hasData());
    LogCapture quiet;
    auto graph = f.loader.loadMindmapGraph(f.defaults);
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->branches.at(0).deletedAt, closed.deletedAt);
}

TEST(DatabaseLoader, TopicsComeInStoredOrderThenByCreation) {
    LoaderFixture f;
    BranchRepository repo(f.db);
    auto indexOne = makeBranch("index 1", 1'700'000'000);
    auto indexZero = makeBranch("index 0", 1'700'000'100);
    auto ten = makeBranch("10:00", 1'700'036'000);
    auto nine = makeBranch("09:00", 1'700'032'400);
    // Insertion order is wrong in both pairs, so row order alone cannot produce the expected list.
    for (const auto& b : {indexOne, indexZero, ten, nine}) repo.insert(b);
    // "index 0" was created 100 seconds after "index 1", so the stored order has to win over
    // creation time. The two topics left out of this call come afterwards, the earlier one first.
    repo.updateSortIndexes({indexZero.id, indexOne.id});
    LogCapture quiet;
    auto graph = f.loader.loadMindmapGraph(f.defaults);
    ASSERT_TRUE(graph);
    std::vector<std::string> names;
    for (const auto& b : graph->branches) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"index 0", "index 1", "09:00", "10:00"}));
}

TEST(DatabaseLoader, UnreadableRowsAreLeftOutAndNodesKeepAStablePage) {
    LoaderFixture f;
    const auto topic = f.storeFullTopic("T", 1'700'000'000);
    const auto& leaf = topic.siteNodes[1];
    // Breaks the only page of the leaf, while the next statement breaks one of the two pages of
    // the root. The root just loses that page, but the leaf would be left with none.
    f.db.execute("UPDATE pages SET last_visited_at = 'whenever' WHERE site_node_id = '" + leaf.id.toString() + "'");
    f.db.execute("UPDATE pages SET last_visited_at = 'whenever' WHERE id = '" +
                 topic.siteNodes[0].pages[1].id.toString() + "'");
    LogCapture quiet;
    // Loaded twice so that the id of the page made up for the leaf can be compared between loads.
    auto first = f.loader.loadMindmapGraph(f.defaults);
    auto second = f.loader.loadMindmapGraph(f.defaults);
    ASSERT_TRUE(first && second);
    const auto& nodes = first->branches[0].siteNodes;
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].pages.size(), 1u);
    ASSERT_EQ(nodes[1].pages.size(), 1u);
    EXPECT_EQ(nodes[1].pages[0].url, leaf.pages[0].url);
    EXPECT_EQ(nodes[1].pages[0].title, "");
    // The replacement page keeps the address but has an empty title and an id of its own. That id
    // must be the same on each load, so it cannot be drawn at random.
    EXPECT_NE(nodes[1].pages[0].id, leaf.pages[0].id);
    EXPECT_EQ(nodes[1].pages[0].id, second->branches[0].siteNodes[1].pages[0].id);
}

TEST(DatabaseLoader, EachNodeGetsItsPagesInTimeOrderWhateverOrderTheRowsAreIn) {
    LoaderFixture f;
    // Three nodes whose pages interleave in time, written newest first; one page names
    // its node in lower case; two pages belong to a node that is not stored.
    Branch branch = makeBranch("T", 1'700'000'000);
    const double t = 1'700'000'100;
    branch.siteNodes = {
        makeNode({makePage("https://a.test/1", "A1", t + 1), makePage("https://a.test/2", "A2", t + 4),
                  makePage("https://a.test/3", "A3", t + 7), makePage("https://a.test/4", "A4", t + 9)},
                 t + 1),
        makeNode({makePage("https://b.test/1", "B1", t + 2), makePage("https://b.test/2", "B2", t + 5)}, t + 2),
        makeNode({makePage("https://c.test/1", "C1", t + 3), makePage("https://c.test/2", "C2", t + 6),
                  makePage("https://c.test/3", "C3", t + 8)},
                 t + 3),
    };
    BranchRepository(f.db).insert(branch);
    for (const auto& node : branch.siteNodes) SiteNodeRepository(f.db).insert(node, branch.id);
    std::vector<std::pair<Page, Uuid>> rows;
    for (const auto& node : branch.siteNodes)
        for (const auto& page : node.pages) rows.emplace_back(page, node.id);
    // Newest first is the reverse of the order the loader must return, so reading the pages in row
    // order would fail the comparison.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first.timestamp > b.first.timestamp; });
    for (const auto& [page, nodeId] : rows) PageRepository(f.db).insert(page, nodeId);
    // With foreign keys enforced, SQLite would refuse a page whose node does not exist. It also
    // compares text with case by default, so the lower-case id would not match its parent either.
    f.db.execute("PRAGMA foreign_keys=OFF");
    f.db.execute("UPDATE pages SET site_node_id = lower(site_node_id) WHERE id = '" +
                 branch.siteNodes[0].pages[2].id.toString() + "'");
    const Uuid missingNode = Uuid::random();
    PageRepository(f.db).insert(makePage("https://gone.test/", "Gone", t + 10), missingNode);
    auto unreadable = makePage("https://gone.test/2", "Gone 2", t + 11);
    PageRepository(f.db).insert(unreadable, missingNode);
    f.db.execute("UPDATE pages SET timestamp = 'soon' WHERE id = '" + unreadable.id.toString() + "'");
    f.db.execute("PRAGMA foreign_keys=ON");

    LogCapture quiet;
    auto graph = f.loader.loadMindmapGraph(f.defaults);
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->branches.size(), 1u);
    // Comparing whole branches checks the page order too, and that the page with the lower-case
    // node id still reached its node.
    EXPECT_EQ(graph->branches[0], branch);
    // Just the page with the broken timestamp is counted. The readable page of the missing node is
    // left out of the graph without counting as unreadable.
    EXPECT_EQ(graph->unreadableRows, 1u);
    EXPECT_TRUE(graph->unreadableIds.count(unreadable.id));
}

TEST(DatabaseLoader, TwoThreadReadGivesTheGraphOfOnePass) {
    // Two topics of 40 nodes, one node unreadable and one of a topic that is not stored;
    // pages spread over them in no order of node, in threes that share their time, the
    // newest four on a node of their own, some of a node that is not stored, some
    // unreadable (of a stored node or not), some deleted (gaps in the row ids), one naming
    // its node in lower case.
    struct Case {
        const char* name;
        int pages;
        bool farRowId;  // one row id far past the rest: read on one thread
    } cases[] = {
        {"many pages", 1500, false},
        {"one page", 1, false},
        {"a row id far past the rest", 300, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderFixture f;
        std::vector<Branch> branches = {makeBranch("A", 1'700'000'000), makeBranch("B", 1'700'000'001)};
        std::vector<Uuid> nodeIds;
        for (auto& branch : branches) {
            BranchRepository(f.db).insert(branch);
            for (int n = 0; n < 40; ++n) {
                SiteNode node = makeNode({}, 1'700'000'010 + n);
                SiteNodeRepository(f.db).insert(node, branch.id);
                nodeIds.push_back(node.id);
            }
        }
        const Uuid missingNode = Uuid::random();
        std::vector<Uuid> unreadable;
        std::vector<Uuid> deleted;
        f.db.execute("PRAGMA foreign_keys=OFF");
        // One transaction around all the inserts spares a commit for each of up to 1500 pages.
        f.db.transaction([&] {
            // The integer division by 3 makes the ties. With 1500 pages, i = 1 gives 7919 % 1500 =
            // 419, then 419 / 3 = 139, so the time is 8340 seconds past the base. The remainders
            // 417 and 418 land on that same time.
            for (int i = 0; i < c.pages; ++i) {
                // Times out of row order, with ties.
                const double time = 1'700'100'000 + ((i * 7919) % c.pages) / 3 * 60;
                // The remainder by 79 yields indexes 0 to 78, so the last of the 80 nodes stays
                // free for the newest pages. For example i = 3 goes to node 14, and i = 5 goes to
                // the missing node.
                const Uuid node = i % 97 == 5 ? missingNode : nodeIds[static_cast<std::size_t>((i * 31) % 79)];
                auto page = makePage("https://p.test/" + std::to_string(i), "Page " + std::to_string(i), time);
                PageRepository(f.db).insert(page, node);
                if (i % 89 == 3) unreadable.push_back(page.id);
                if (i % 53 == 7) deleted.push_back(page.id);
            }
            // The newest pages of all, on a node of their own.
            for (int i = 0; i < std::min(c.pages, 4); ++i)
                PageRepository(f.db).insert(makePage("https://late.test/" + std::to_string(i), "Late", 1'800'000'000 + i),
                                            nodeIds.back());
        });
        for (const auto& id : unreadable)
            f.db.execute("UPDATE pages SET last_visited_at = 'later' WHERE id = '" + id.toString() + "'");
        // Node 3 becomes unreadable and is counted as such. Node 4 stays readable but belongs to a
        // topic that is not stored, so it adds nothing to the count.
        f.db.execute("UPDATE site_nodes SET timestamp = 'whenever' WHERE id = '" + nodeIds[3].toString() + "'");
        f.db.execute("UPDATE site_nodes SET branch_id = '" + Uuid::random().toString() + "' WHERE id = '" +
                     nodeIds[4].toString() + "'");
        for (const auto& id : deleted) f.db.execute("DELETE FROM pages WHERE id = '" + id.toString() + "'");
        // The highest row id belongs to the last page inserted, one of the newest four. This must
        // run before a row id is moved below, or it would pick the moved row instead.
        if (c.pages > 10)
            f.db.execute("UPDATE pages SET site_node_id = lower(site_node_id) WHERE rowid = (SELECT max(rowid) FROM pages)");
        if (c.farRowId) f.db.execute("UPDATE pages SET rowid = 1 << 40 WHERE rowid = (SELECT min(rowid) FROM pages)");
        f.db.execute("PRAGMA foreign_keys=ON");

        std::optional<GraphSnapshot> plain;
        {
            LogCapture quiet;
            // The one-thread read is the reference that the two-thread runs below are compared
            // with.
            plain = DatabaseLoader(f.db, {false, std::nullopt}).loadMindmapGraph(f.defaults);
        }
        ASSERT_TRUE(plain);
        // Guards against a hollow pass in which both reads return graphs without pages.
        std::size_t pages = 0;
        for (const auto& branch : plain->branches)
            for (const auto& node : branch.siteNodes) pages += node.pages.size();
        EXPECT_GT(pages, 0u);
        std::size_t unreadableStored = 0;
        // A page can be both unreadable and deleted: with 1500 pages, i = 537 leaves 3 when
        // divided by 89 and 7 when divided by 53. Deleted rows cannot be counted by the loader, so
        // they are taken out of the expected number.
        for (const auto& id : unreadable)
            unreadableStored += std::find(deleted.begin(), deleted.end(), id) == deleted.end() ? 1 : 0;
        // The extra one is the site node with the broken timestamp.
        EXPECT_EQ(plain->unreadableRows, unreadableStored + 1);
        EXPECT_TRUE(plain->unreadableIds.count(nodeIds[3]));
        // Where the two readers meet differs from run to run: the graph never does.
        bool bothRead = false;
        // Thread timing decides how the rows are shared out. At least four runs are made, then the
        // loop ends once some run has had both readers take rows, or after twenty runs.
        for (int run = 0; run < 20 && !(bothRead && run >= 4); ++run) {
            LogCapture log;
            auto split = DatabaseLoader(f.db, {true, 0}).loadMindmapGraph(f.defaults);
            ASSERT_TRUE(split);
            EXPECT_EQ(split->branches, plain->branches) << "run " << run;
            EXPECT_EQ(split->unreadableRows, plain->unreadableRows);
            EXPECT_EQ(split->unreadableIds, plain->unreadableIds);
            const bool twoThreads = split->pageReadSplit.has_value();
            // The split is reported just when two threads read, so it must be absent in the case
            // with the distant row id and present even with very few pages.
            EXPECT_EQ(twoThreads, !c.farRowId);
            bothRead = bothRead || (twoThreads && split->pageReadSplit->fromOldest > 0 &&
                                    split->pageReadSplit->fromNewest > 0);
        }
        // One run with both readers at work is enough. The smallest case holds just two pages, too
        // few to expect that of it.
        if (c.pages > 10 && !c.farRowId) {
            EXPECT_TRUE(bothRead) << "the helper never took a row";
        }
    }
}

TEST(DatabaseLoader, ReadsOnTheGivenConnectionWhileATransactionIsOpenOnIt) {
    LoaderFixture f;
    const auto stored = f.storeFullTopic("Stored", 1'700'000'000);
    LogCapture quiet;
    // Rows of an open transaction are visible on their own connection but not to another one. A
    // loader that opened a second connection for its helper thread would miss the second topic.
    f.db.transaction([&] {
        const auto added = f.storeFullTopic("Not yet committed", 1'700'001'000);
        auto graph = DatabaseLoader(f.db, {true, 0}).loadMindmapGraph(f.defaults);
        ASSERT_TRUE(graph);
        EXPECT_EQ(graph->branches, (std::vector<Branch>{stored, added}));
    });
}

TEST(DatabaseLoader, CentreComesFromTheDefaultsWhenItReadsAsAPoint) {
    LoaderFixture f;
    // A topic has to be stored, since an empty database gives no graph and the result below is
    // dereferenced.
    f.storeFullTopic("T", 1'700'000'000);
    struct Case {
        nlohmann::json stored;
        Point expected;
    } cases[] = {
        {"[120.5,-40]", {120.5, -40}},
        {nlohmann::json::array({7, 8}), {7, 8}},
        {"{\"x\":1}", {400, 300}},
        {"[1]", {400, 300}},
        {42, {400, 300}},
    };
    LogCapture quiet;
    for (const auto& c : cases) {
        f.defaults.set(GraphSnapshot::kCenterPositionKey, c.stored);
        EXPECT_EQ(f.loader.loadMindmapGraph(f.defaults)->centerPosition, c.expected) << c.stored.dump();
    }
}

TEST(DatabaseLoader, ClosedConnectionGivesNothing) {
    TempDir dir;
    // Nothing in this test opens the manager, so the loader has to report that it has no result
    // instead of throwing.
    DatabaseManager db(dir / "ombrel.db");
    platform::DefaultsStore defaults(dir / "defaults.json");
    DatabaseLoader loader(db);
    LogCapture log;
    EXPECT_FALSE(loader.loadMindmapGraph(defaults));
    EXPECT_FALSE(loader.hasData());
    EXPECT_FALSE(loader.getCounts());
}

TEST(DatabaseStartupGraph, EmptyDatabaseFallsBackToTheLegacyGraph) {
    LoaderFixture f;
    GraphSnapshot legacy;
    legacy.branches = {makeBranch("Legacy", 1'600'000'000)};
    legacy.centerPosition = {10, 20};
    f.defaults.set(GraphSnapshot::kLegacyGraphKey, legacy.toLegacyJson().dump());
    LogCapture quiet;
    auto startup = f.loader.loadStartupGraph(f.defaults);
    EXPECT_EQ(startup.source, DatabaseLoader::StartupGraph::Source::legacy);
    EXPECT_EQ(startup.snapshot.branches, legacy.branches);
    EXPECT_EQ(startup.snapshot.centerPosition, legacy.centerPosition);

    // With the database still empty, legacy text that cannot be parsed leads to an empty start,
    // not to a reported failure.
    f.defaults.set(GraphSnapshot::kLegacyGraphKey, "{not json");
    EXPECT_EQ(f.loader.loadStartupGraph(f.defaults).source, DatabaseLoader::StartupGraph::Source::empty);
}

TEST(DatabaseStartupGraph, UnreadableDatabaseIsNeverReplacedByTheLegacyGraph) {
    LoaderFixture f;
    f.storeFullTopic("Kept", 1'700'000'000);
    // Without a WHERE clause this breaks all the topics, so rows exist but none can be read. Such
    // a database must not be mistaken for an empty one.
    f.db.execute("UPDATE branches SET created_at = 'broken'");
    GraphSnapshot legacy;
    legacy.branches = {makeBranch("Legacy", 1'600'000'000)};
    f.defaults.set(GraphSnapshot::kLegacyGraphKey, legacy.toLegacyJson().dump());
    // Moves the write-ahead log into the main file before its bytes are taken. Otherwise earlier
    // writes could still reach the file later and make the comparison fail.
    f.db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const auto before = platform::readFile(f.dir / "ombrel.db");

    std::vector<platform::Notification> posted;
    // The callback holds a reference to posted, and the size check below expects exactly one
    // notification for the failed load.
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        DatabaseLoader::kLoadFailedNotification, [&](const platform::Notification& n) { posted.push_back(n); });
    LogCapture log;
    auto startup = f.loader.loadStartupGraph(f.defaults);
    EXPECT_EQ(startup.source, DatabaseLoader::StartupGraph::Source::databaseUnreadable);
    EXPECT_TRUE(startup.snapshot.branches.empty());
    ASSERT_TRUE(startup.failure);
    EXPECT_EQ(*startup.failure, "Failed to execute SQL: Missing required branch fields");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo["error"], *startup.failure);
    // The failure is kept on the database manager as well, with the same text as in the result and
    // the notification.
    EXPECT_EQ(f.db.graphLoadFailure(), startup.failure);

    // A save of the (empty) graph that follows cannot write over the stored map.
    auto fresh = makeBranch("New", 1'700'100'000);
    EXPECT_THROW(BranchRepository(f.db).insert(fresh), DatabaseError);
    // A write that got through might sit in the log alone, so the log is emptied into the file
    // again before the bytes are compared.
    f.db.execute("PRAGMA wal_checkpoint(TRUNCATE)");
    EXPECT_EQ(platform::readFile(f.dir / "ombrel.db"), before);
}

TEST(DatabaseStartupGraph, DatabaseFileThatCannotBeOpenedIsNotTreatedAsEmpty) {
    TempDir dir;
    // The file needs content: SQLite treats a zero-length file as a new, empty database, which
    // would be a different case.
    platform::writeFileAtomically(dir / "ombrel.db", "this is not a database file, but it holds something");
    DatabaseManager db(dir / "ombrel.db");
    platform::DefaultsStore defaults(dir / "defaults.json");
    GraphSnapshot legacy;
    legacy.branches = {makeBranch("Legacy", 1'600'000'000)};
    defaults.set(GraphSnapshot::kLegacyGraphKey, legacy.toLegacyJson().dump());
    LogCapture quiet;
    auto startup = DatabaseLoader(db).loadStartupGraph(defaults);
    // A usable legacy graph is present in the defaults, yet it must not be chosen, because the
    // file may hold data that could not be read.
    EXPECT_EQ(startup.source, DatabaseLoader::StartupGraph::Source::databaseUnreadable);
    EXPECT_TRUE(startup.snapshot.branches.empty());
    EXPECT_TRUE(db.graphLoadFailure());
}
