// One upsert per graph repository, and the transactions that keep foreign keys on, on a
// real migrated SQLite file.

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "DatabaseTestSupport.h"
#include "Support/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace ombrel::test {
namespace {

// Gives each test a migrated database of its own. `store` must stay declared before `db`, which
// refers to a member of it: members are initialised in the order of declaration.
struct GraphUpsert : ::testing::Test {
    MigratedDatabase store;
    db::DatabaseManager& db = store.db;

    std::string column(const std::string& table, const std::string& name, const Uuid& id) {
        return store.text("SELECT " + name + " FROM " + table + " WHERE id = '" + id.toString() + "'").value_or("<none>");
    }
    std::int64_t rows(const std::string& table) { return store.count("SELECT COUNT(*) FROM " + table); }
};

TEST_F(GraphUpsert, InsertsThenUpdatesTheSameRowKeepingWhatAnUpdateKeeps) {
    Branch topic("First", 1, 0, 0.0);
    topic.createdAt = at(1'600'000'000);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    Subtopic group("Group");
    std::string createdBefore;
    {
        // The repositories live through both rounds of writes. The first round inserts, the second
        // meets the same ids and has to take the update path.
        db::BranchRepository branches(db);
        db::SiteNodeRepository siteNodes(db);
        db::SubtopicRepository subtopics(db);
        db::PageRepository pages(db);
        branches.upsert(topic);
        siteNodes.upsert(node, topic.id);
        subtopics.upsert(group, topic.id);
        EXPECT_TRUE(pages.upsert(node.pages[0], node.id));
        createdBefore = column("branches", "created_at", topic.id);

        // The same repositories again: the statements compiled once are reused.
        topic.name = "Second";
        topic.createdAt = at(1'700'000'000);  // an update keeps the creation time
        topic.mapId = 7;                      // ... and the map
        node.topic = "Renamed node";
        group.name = "Renamed group";
        node.pages[0].title = "Renamed page";
        branches.upsert(topic);
        siteNodes.upsert(node, topic.id);
        subtopics.upsert(group, topic.id);
        EXPECT_TRUE(pages.upsert(node.pages[0], node.id));
    }
    // One row per table after two rounds: the second upsert changed the stored rows and added
    // none.
    const std::pair<std::string, std::int64_t> counts[] = {
        {"branches", 1}, {"site_nodes", 1}, {"subtopics", 1}, {"pages", 1}};
    for (const auto& [table, expected] : counts) EXPECT_EQ(rows(table), expected) << table;
    EXPECT_EQ(column("branches", "name", topic.id), "Second");
    EXPECT_EQ(column("branches", "map_id", topic.id), "1");
    EXPECT_EQ(column("branches", "created_at", topic.id), createdBefore);
    EXPECT_EQ(column("site_nodes", "topic", node.id), "Renamed node");
    EXPECT_EQ(column("subtopics", "name", group.id), "Renamed group");
    EXPECT_EQ(column("pages", "title", node.pages[0].id), "Renamed page");
}

TEST_F(GraphUpsert, APageAtAnAddressItsSiteNodeAlreadyHoldsIsSkipped) {
    Branch topic("T", 1, 0, 0.0);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    db::BranchRepository(db).upsert(topic);
    db::SiteNodeRepository(db).upsert(node, topic.id);
    db::PageRepository pages(db);
    ASSERT_TRUE(pages.upsert(node.pages[0], node.id));
    // A new id, but the same address under the same site node. The upsert reports the skip by
    // returning false, and the page already stored stays as it is.
    const Page twin = makePage("https://a.example/", "Twin", 1'600'000'100);
    EXPECT_FALSE(pages.upsert(twin, node.id));
    EXPECT_FALSE(pages.exists(twin.id));
    EXPECT_TRUE(pages.exists(node.pages[0].id));
    EXPECT_EQ(rows("pages"), 1);
}

// A save naming rows that are not there keeps foreign keys on and keeps the rest of the
// save: each dangling row is mended as its reference's ON DELETE says, and nothing names
// a missing row once it commits.
TEST_F(GraphUpsert, ATransactionMendingReferencesKeepsTheRestOfTheWriteAndLeavesNoDanglingRow) {
    // `writeDangling` adds one row that refers to a missing one. `table` and `danglingColumn` say
    // which reference the report must name, and `removed` tells a deleted row from one whose
    // column was set to NULL.
    struct Case {
        const char* what;
        std::function<void(const Branch& topic)> writeDangling;
        const char* table;
        const char* danglingColumn;
        bool removed;
    };
    const Uuid missing = Uuid::random();
    // These items are shared by the cases and keep their ids, which is one reason the tables are
    // emptied before each case.
    SiteNode orphanNode(std::vector<Page>{makePage("https://orphan.example/", "Orphan", 1'600'000'000)});
    SiteNode groupedNode(std::vector<Page>{makePage("https://grouped.example/", "Grouped", 1'600'000'000)});
    groupedNode.subtopicId = missing;
    Branch elsewhere("Elsewhere", 99, 0, 0.0);  // map 99 has no row
    const std::vector<Case> cases = {
        {"a site node of a missing topic goes, with its page",
         [&](const Branch&) {
             // Only the node names a missing row. Its page refers to the node and goes when the
             // node is deleted, so the report still has one entry, not two.
             db::SiteNodeRepository(db).upsert(orphanNode, missing);
             EXPECT_TRUE(db::PageRepository(db).upsert(orphanNode.pages[0], orphanNode.id));
         },
         "site_nodes", "branch_id", true},
        {"a page of a missing site node goes",
         [&](const Branch&) { EXPECT_TRUE(db::PageRepository(db).upsert(orphanNode.pages[0], missing)); }, "pages",
         "site_node_id", true},
        {"a topic of a missing map goes with it by default",
         [&](const Branch&) { db::BranchRepository(db).upsert(elsewhere); }, "branches", "map_id", true},
        {"a site node's missing group is cleared",
         [&](const Branch& topic) { db::SiteNodeRepository(db).upsert(groupedNode, topic.id); }, "site_nodes",
         "subtopic_id", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Children are deleted before their parents. Nothing is cleared after the last case, whose
        // rows are checked below the loop.
        db.execute("DELETE FROM pages; DELETE FROM site_nodes; DELETE FROM branches");
        Branch topic("Kept", 1, 0, 0.0);
        SiteNode keptNode(std::vector<Page>{makePage("https://kept.example/", "Kept", 1'600'000'000)});
        LogCapture log;
        const auto mended = db.transactionMendingReferences([&] {
            // The kept rows child first: the checks wait for the end.
            EXPECT_TRUE(db::PageRepository(db).upsert(keptNode.pages[0], keptNode.id));
            db::SiteNodeRepository(db).upsert(keptNode, topic.id);
            c.writeDangling(topic);
            // The topic comes last, so until here even the kept node refers to a row that is not
            // stored yet. Only what still dangles when the body ends may be mended.
            db::BranchRepository(db).upsert(topic);
        });
        ASSERT_EQ(mended.size(), 1u);
        EXPECT_EQ(mended[0].table, c.table);
        EXPECT_EQ(mended[0].column, c.danglingColumn);
        EXPECT_EQ(mended[0].removed, c.removed);
        EXPECT_EQ(column("branches", "name", topic.id), "Kept");
        EXPECT_EQ(column("site_nodes", "url", keptNode.id), "https://kept.example/");
        EXPECT_EQ(column("pages", "title", keptNode.pages[0].id), "Kept");
        // SQLite lists here each row whose reference has no target, so 0 means that no dangling
        // row was committed.
        EXPECT_EQ(store.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
        EXPECT_EQ(store.count("PRAGMA foreign_keys"), 1);
        EXPECT_FALSE(db.inTransaction());
        EXPECT_TRUE(log.contains("1 rows named rows that are not stored"));
    }
    // The last case's cleared group leaves its node in place.
    EXPECT_EQ(column("site_nodes", "subtopic_id", groupedNode.id), "<none>");
    // The kept node and the grouped one: clearing the group did not cost the node its row.
    EXPECT_EQ(rows("site_nodes"), 2);
}

TEST_F(GraphUpsert, AReferenceNamedToBeClearedKeepsItsRowWhereOnDeleteWouldRemoveIt) {
    Branch elsewhere("Elsewhere", 99, 0, 0.0);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    // The list after the body names branches.map_id as a reference to clear. Without it the topic
    // of missing map 99 would be deleted, as in the cases above, and its site node and page with
    // it.
    const auto mended = db.transactionMendingReferences(
        [&] {
            db::BranchRepository(db).upsert(elsewhere);
            db::SiteNodeRepository(db).upsert(node, elsewhere.id);
            EXPECT_TRUE(db::PageRepository(db).upsert(node.pages[0], node.id));
        },
        {{"branches", "map_id"}});
    ASSERT_EQ(mended.size(), 1u);
    EXPECT_FALSE(mended[0].removed);
    // The report gives the id of the row that was changed, not the id that was missing.
    EXPECT_EQ(mended[0].id, elsewhere.id.toString());
    EXPECT_EQ(rows("branches"), 1);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM branches WHERE map_id IS NULL"), 1);
    EXPECT_EQ(rows("pages"), 1);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
}

TEST_F(GraphUpsert, AMendingTransactionWhoseRowsAreWholeMendsNothingAndAFailedBodyRollsBack) {
    Branch topic("T", 1, 0, 0.0);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    LogCapture log;
    // The node is written before its topic, but both are there when the body ends, so the list is
    // empty and nothing is logged.
    EXPECT_TRUE(db.transactionMendingReferences([&] {
                      db::SiteNodeRepository(db).upsert(node, topic.id);
                      db::BranchRepository(db).upsert(topic);
                  }).empty());
    EXPECT_FALSE(log.contains("not stored"));

    Branch undone("Undone", 1, 0, 0.0);
    // The exception leaves the call with its own type, after the rollback. The one branch counted
    // below is the topic from the first transaction.
    EXPECT_THROW(db.transactionMendingReferences([&] {
        db::BranchRepository(db).upsert(undone);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("branches"), 1);
    EXPECT_EQ(store.count("PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(db.inTransaction());
}

TEST_F(GraphUpsert, InsideAnOpenTransactionTheBodyRunsInASavepointOfIt) {
    Branch kept("Kept", 1, 0, 0.0);
    Branch undone("Undone", 1, 0, 0.0);
    SiteNode orphan(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    db.transaction([&] {
        db::BranchRepository(db).upsert(kept);
        // The failing body undoes only its own savepoint: `undone` disappears, while `kept`,
        // written earlier in the outer transaction, is committed with it.
        EXPECT_THROW(db.transactionMendingReferences([&] {
            db::BranchRepository(db).upsert(undone);
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
        // Mended before the savepoint ends, so the outer commit holds.
        EXPECT_EQ(db.transactionMendingReferences([&] { db::SiteNodeRepository(db).upsert(orphan, Uuid::random()); })
                      .size(),
                  1u);
    });
    EXPECT_EQ(rows("branches"), 1);
    EXPECT_EQ(column("branches", "name", kept.id), "Kept");
    // The orphan's topic was missing, so mending deleted the node before the outer commit.
    EXPECT_EQ(rows("site_nodes"), 0);
}

// The store's writes keep foreign keys on: rows may come child first, but a commit that
// would leave a row naming a missing one is refused whole.
TEST_F(GraphUpsert, ReferencesCheckedAtCommitAcceptAnyOrderAndRefuseDanglingRows) {
    Branch topic("Topic", 1, 0, 0.0);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    // Page, node, topic: each row is written before the one it refers to, which is allowed because
    // the references are looked at only on commit.
    db.transactionCheckingReferencesAtCommit([&] {
        EXPECT_TRUE(db::PageRepository(db).upsert(node.pages[0], node.id));
        db::SiteNodeRepository(db).upsert(node, topic.id);
        db::BranchRepository(db).upsert(topic);
    });
    EXPECT_EQ(rows("pages"), 1);
    EXPECT_EQ(rows("site_nodes"), 1);

    Branch kept("Kept", 1, 0, 0.0);
    SiteNode orphan(std::vector<Page>{makePage("https://b.example/", "B", 1'600'000'000)});
    // Nothing is mended here. The orphan makes the commit fail, and `kept`, though valid, is
    // undone with it, so both counts below stay at the 1 left by the first transaction.
    EXPECT_THROW(db.transactionCheckingReferencesAtCommit([&] {
        db::BranchRepository(db).upsert(kept);
        db::SiteNodeRepository(db).upsert(orphan, Uuid::random());
    }),
                 db::DatabaseError);
    EXPECT_EQ(rows("branches"), 1);
    EXPECT_EQ(rows("site_nodes"), 1);
    EXPECT_EQ(store.count("PRAGMA foreign_keys"), 1);
    EXPECT_EQ(store.count("SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_FALSE(db.inTransaction());

    // Inside an open transaction the check waits for that transaction's commit.
    EXPECT_THROW(db.transaction([&] {
        db.transactionCheckingReferencesAtCommit([&] { db::SiteNodeRepository(db).upsert(orphan, Uuid::random()); });
    }),
                 db::DatabaseError);
    // The refused commit must also roll the outer transaction back, so the orphan is not left
    // behind.
    EXPECT_EQ(rows("site_nodes"), 1);
}

}  // namespace
}  // namespace ombrel::test
