/*
 * Checks the rules that the migrated schema itself enforces, by running raw SQL against a real
 * database file instead of going through the repositories. Each test builds its own fixture, which
 * migrates a fresh file and fills it with two maps' worth of linked rows, then changes a few rows
 * and counts what is left. The expected counts depend on exactly the rows the fixture inserts, so
 * a row added there can change the numbers in several tests.
 */
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

namespace {

// Map 1 holds topic B1 with site node S1. Map 2 holds topic B2 with subtopic T2, site node S2, its
// child S3 and page P2.
struct SchemaFixture {
    TempDir dir;
    // Declared after dir because its path is built from dir; members are destroyed in reverse
    // order, so the connection goes before the folder.
    DatabaseManager db{dir / "ombrel.db"};
    SchemaFixture() {
        LogCapture quiet;
        db.open();
        db.execute("PRAGMA synchronous=OFF");  // test files need not survive a power cut
        DatabaseMigrations::run(db);
        // The migrations already put in map 1, so 'Second' gets id 2, which the later rows rely
        // on. Parents come before the rows that refer to them. The first history row crosses maps
        // on purpose: it has S1 and map 1 but topic B2.
        db.execute(
            "INSERT INTO maps (name, created_at, last_accessed_at) VALUES ('Second', 'x', 'x');"
            "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id) VALUES"
            " ('B1', 'one', '', 0, 'x', 1), ('B2', 'two', '', 0, 'x', 2);"
            "INSERT INTO subtopics (id, branch_id, name, created_at) VALUES ('T2', 'B2', 'sub', 'x');"
            "INSERT INTO site_nodes (id, branch_id, subtopic_id, url, timestamp) VALUES"
            " ('S1', 'B1', NULL, 'https://a.test/', 'x'), ('S2', 'B2', 'T2', 'https://b.test/', 'x');"
            "INSERT INTO site_nodes (id, branch_id, parent_id, url, timestamp) VALUES ('S3', 'B2', 'S2', 'https://c.test/', 'x');"
            "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES"
            " ('P2', 'S2', 'https://b.test/', 'Gardening basics', 'x', 'x');"
            "INSERT INTO navigation_history (url, site_node_id, branch_id, visited_at, map_id) VALUES"
            " ('https://a.test/', 'S1', 'B2', 'x', 1), ('https://b.test/', 'S2', 'B2', 'x', 2);"
            "INSERT INTO navigation_state (key, map_id, value) VALUES ('current_entry_id', 2, '2');"
            "INSERT INTO cm_position_cache (structure_hash, first_touched, last_touched, subtopic_positions,"
            " page_positions, canvas_width, canvas_height, map_id) VALUES (1, 'x', 'x', x'00', x'00', 1, 1, 2),"
            " (2, 'x', 'x', x'00', x'00', 1, 1, NULL);"
            "INSERT INTO topic_summaries (branch_id, page_id, generated_at, source_page_count) VALUES ('B2', 'P', 0, 1);"
            "INSERT INTO topic_suggestions (id, branch_id, title, added_at) VALUES ('G', 'B2', 'g', 0);"
            "INSERT INTO agent_conversations (id, map_id, created_at) VALUES ('C2', 2, 0)");
    }
    // A NULL result becomes -1, which no COUNT can return, so it fails the comparison in the
    // caller.
    std::int64_t count(const std::string& sql) {
        auto s = db.prepare(sql);
        EXPECT_TRUE(s.step().isRow()) << sql;
        return s.int64(0).value_or(-1);
    }
};

}  // namespace

TEST(DatabaseSchema, OnlyOneLivePagePerUrlInASiteNode) {
    SchemaFixture f;
    const char* insert =
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES (?, 'S2', 'https://b.test/', 't', 'x', 'x')";
    auto duplicate = f.db.prepare(insert);
    duplicate.bind("P3");
    EXPECT_THROW(duplicate.stepWrite(), DatabaseError);
    // Marking P2 as deleted frees its URL within S2, so the same insert now goes through.
    f.db.execute("UPDATE pages SET deleted_at = 'y' WHERE id = 'P2'");
    auto again = f.db.prepare(insert);
    again.bind("P3");
    again.stepWrite();
    // Two deleted rows may share a site node and URL; the uniqueness covers live rows.
    f.db.execute("UPDATE pages SET deleted_at = 'y' WHERE id = 'P3'");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages WHERE deleted_at IS NOT NULL"), 2);
}

TEST(DatabaseSchema, UpdatingAPageReindexesItsTitle) {
    SchemaFixture f;
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'gardening'"), 1);
    f.db.execute("UPDATE pages SET title = 'Cooking basics' WHERE id = 'P2'");
    // Zero hits show that the old title's entry was removed, not just joined by a new one.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'gardening'"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'cooking'"), 1);
}

TEST(DatabaseSchema, PositionCacheRowsAreUniquePerStructureAndLayout) {
    SchemaFixture f;
    // Hash 7 is unused by the fixture's rows (1 and 2), so a collision can come only from these
    // inserts.
    const std::string insert =
        "INSERT INTO cm_position_cache (structure_hash, first_touched, last_touched, subtopic_positions, page_positions,"
        " canvas_width, canvas_height, map_type) VALUES (7, 'x', 'x', x'00', x'00', 1, 1, ";
    f.db.execute(insert + "'compact')");
    f.db.execute(insert + "'radial')");
    EXPECT_THROW(f.db.execute(insert + "'radial')"), DatabaseError);
}

TEST(DatabaseSchema, DeletingAMapCascadesButKeepsConversations) {
    SchemaFixture f;
    f.db.execute("DELETE FROM maps WHERE id = 2");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM branches"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM subtopics"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM site_nodes"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'gardening'"), 0);
    // The row for S1 on map 1 stays, although its topic B2 went with map 2.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM navigation_history"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM navigation_state"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM cm_position_cache"), 1);  // the row without a map stays
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM topic_summaries"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM topic_suggestions"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM agent_conversations"), 1);
}

TEST(DatabaseSchema, HardDeletingATopicNullsForeignHistoryAndParentLinks) {
    SchemaFixture f;
    // Runs before the topic is deleted, because S3 also belongs to B2 and would no longer be there
    // to show its cleared parent.
    f.db.execute("DELETE FROM site_nodes WHERE id = 'S2'");
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM site_nodes WHERE id = 'S3' AND parent_id IS NULL"), 1);
    f.db.execute("DELETE FROM branches WHERE id = 'B2'");
    // The history row of a site node elsewhere stays, without its topic.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM navigation_history WHERE site_node_id = 'S1' AND branch_id IS NULL"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM navigation_history"), 1);
}
