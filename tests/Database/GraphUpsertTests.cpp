// One upsert per graph repository, and the transaction with foreign-key checks off,
// on a real migrated SQLite file.

#include "Database/BranchRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "DatabaseTestSupport.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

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
    const Page twin = makePage("https://a.example/", "Twin", 1'600'000'100);
    EXPECT_FALSE(pages.upsert(twin, node.id));
    EXPECT_FALSE(pages.exists(twin.id));
    EXPECT_TRUE(pages.exists(node.pages[0].id));
    EXPECT_EQ(rows("pages"), 1);
}

TEST_F(GraphUpsert, ATransactionWithoutForeignKeysCommitsDanglingRowsAndTurnsChecksBackOn) {
    SiteNode orphan(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    const Uuid missingTopic = Uuid::random();
    db.transactionWithoutForeignKeys([&] { db::SiteNodeRepository(db).upsert(orphan, missingTopic); });
    EXPECT_EQ(rows("site_nodes"), 1);
    EXPECT_EQ(store.count("PRAGMA foreign_keys"), 1);

    // Checks on again: the same row outside the helper is refused.
    SiteNode another(std::vector<Page>{makePage("https://b.example/", "B", 1'600'000'000)});
    EXPECT_THROW(db::SiteNodeRepository(db).upsert(another, missingTopic), db::DatabaseError);
}

TEST_F(GraphUpsert, AFailedBodyRollsBackEverythingAndTurnsChecksBackOn) {
    Branch topic("T", 1, 0, 0.0);
    EXPECT_THROW(db.transactionWithoutForeignKeys([&] {
        db::BranchRepository(db).upsert(topic);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(rows("branches"), 0);
    EXPECT_EQ(store.count("PRAGMA foreign_keys"), 1);
}

TEST_F(GraphUpsert, InsideAnOpenTransactionTheBodyRunsInASavepointOfIt) {
    Branch kept("Kept", 1, 0, 0.0);
    Branch undone("Undone", 1, 0, 0.0);
    db.transaction([&] {
        db::BranchRepository(db).upsert(kept);
        EXPECT_THROW(db.transactionWithoutForeignKeys([&] {
            db::BranchRepository(db).upsert(undone);
            throw std::runtime_error("stop");
        }),
                     std::runtime_error);
    });
    EXPECT_EQ(rows("branches"), 1);
    EXPECT_EQ(column("branches", "name", kept.id), "Kept");
}

}  // namespace
}  // namespace ombrel::test

// The store's writes keep foreign keys on: rows may come child first, but a commit that
// would leave a row naming a missing one is refused whole.
TEST_F(GraphUpsert, ReferencesCheckedAtCommitAcceptAnyOrderAndRefuseDanglingRows) {
    Branch topic("Topic", 1, 0, 0.0);
    SiteNode node(std::vector<Page>{makePage("https://a.example/", "A", 1'600'000'000)});
    db.transactionCheckingReferencesAtCommit([&] {
        EXPECT_TRUE(db::PageRepository(db).upsert(node.pages[0], node.id));
        db::SiteNodeRepository(db).upsert(node, topic.id);
        db::BranchRepository(db).upsert(topic);
    });
    EXPECT_EQ(rows("pages"), 1);
    EXPECT_EQ(rows("site_nodes"), 1);

    Branch kept("Kept", 1, 0, 0.0);
    SiteNode orphan(std::vector<Page>{makePage("https://b.example/", "B", 1'600'000'000)});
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
    EXPECT_EQ(rows("site_nodes"), 1);
}
