/*
 * Runs the schema migrations against real SQLite files and checks the resulting tables, the rows
 * carried over and the recorded versions. A MigrationsFixture stops a database at a chosen
 * version; the test then adds rows or schema in the shape of that version, calls
 * DatabaseMigrations::run for the rest and inspects the outcome. The applied versions are rows of
 * schema_version, and the highest one decides where run continues. The later tests cover a step
 * that fails, work that is already present and a file newer than the known list.
 */
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

namespace {

// Copies the steps for versions 1 to count. This works because the step at index i has version i +
// 1, which the first test below checks; count must not exceed the length of the list.
std::vector<DatabaseMigrations::Migration> firstMigrations(int count) {
    const auto& all = DatabaseMigrations::migrations();
    return {all.begin(), all.begin() + count};
}

// A database stopped at a given version, with helpers to look into it. The folder comes before the
// manager, so it outlives the connection to the file inside it.
struct MigrationsFixture {
    TempDir dir;
    DatabaseManager db{dir / "ombrel.db"};
    /// A database at schema version `version` (0: empty).
    explicit MigrationsFixture(int version = 0) {
        LogCapture quiet;
        db.open();
        db.execute("PRAGMA synchronous=OFF");  // test files need not survive a power cut
        // MigrationsFixture(6), for instance, runs steps 1 to 6 and leaves 7 onwards to the test.
        // Version 0 runs nothing, so not even schema_version exists.
        if (version > 0) DatabaseMigrations::run(db, firstMigrations(version));
    }
    // First column of the first row, with -1 for NULL so that it cannot pass for a count of 0. The
    // query is added to the failure text because one test often makes many such checks.
    std::int64_t count(const std::string& sql) {
        auto s = db.prepare(sql);
        EXPECT_TRUE(s.step().isRow()) << sql;
        return s.int64(0).value_or(-1);
    }
    std::vector<std::string> columns(const std::string& table) {
        std::vector<std::string> names;
        auto s = db.prepare("PRAGMA table_info(" + table + ")");
        while (s.step().isRow()) names.push_back(*s.string(1));
        return names;
    }
};

}  // namespace

// Versions must follow the index without a gap, since firstMigrations cuts the list by position
// and treats the result as a version. A new step changes the 33 here and in the tests below.
TEST(DatabaseMigrations, ListRunsFromOneToThirtyThreeWithoutGaps) {
    const auto& list = DatabaseMigrations::migrations();
    ASSERT_EQ(list.size(), 33u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].version, static_cast<int>(i) + 1);
    // Spot checks on steps 1, 7 and 13, at indexes 0, 6 and 12: a statement lost from or added to
    // the two large steps, or a renamed step, shows up here.
    EXPECT_EQ(list[0].statements.size(), 21u);
    EXPECT_EQ(list[6].statements.size(), 15u);
    EXPECT_EQ(list[12].name, "Rename default map to 'Default Map'");
}

// The steps themselves, from an empty file (the program creates a new file at the latest
// schema at once: NewDatabaseSchemaTests compares the two).
TEST(DatabaseMigrations, FreshDatabaseReachesTheCurrentSchema) {
    MigrationsFixture f;
    LogCapture log;
    // The list is passed in explicitly so that the single steps are what runs.
    const auto outcome = DatabaseMigrations::run(f.db, DatabaseMigrations::migrations());
    EXPECT_EQ(outcome.kind, DatabaseMigrations::Outcome::Kind::migrated);
    EXPECT_EQ(outcome.applied, 33);
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
    // Every step ran once, each recorded with its own version.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM schema_version"), 33);
    // Together with the total of 33 above, 33 distinct versions between 1 and 33 leave no room for
    // a gap, a repeat or a foreign number.
    EXPECT_EQ(f.count("SELECT COUNT(DISTINCT version) FROM schema_version WHERE version BETWEEN 1 AND 33"), 33);
    // The test inserts no map, so this one row comes from the migrations themselves.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM maps"), 1);
    auto map = f.db.prepare("SELECT id, name, color_palette, is_active FROM maps");
    ASSERT_TRUE(map.step().isRow());
    EXPECT_EQ(map.int64(0), 1);
    EXPECT_EQ(map.string(1), "Default Map");
    EXPECT_EQ(map.string(2), "default");
    EXPECT_EQ(map.int64(3), 1);

    // Column order: creation order, then added columns in migration order.
    using V = std::vector<std::string>;
    // An added column goes to the end of its table, so the order shows in which sequence steps
    // ran. Moving a column between steps breaks these lists even when the set of names stays the
    // same.
    EXPECT_EQ(f.columns("branches"),
              (V{"id", "name", "color_hex", "angle", "created_at", "last_interacted_at", "deleted_at",
                 "content_summary", "summary_last_updated", "semantic_keywords", "is_active", "is_hidden",
                 "is_pinned", "is_collapsed", "name_last_refined", "pending_naming", "needs_refinement",
                 "resurrected_from_branch_id", "embedding", "embedding_version", "map_id", "color_index",
                 "sort_index", "character", "branch_style"}));
    EXPECT_EQ(f.columns("site_nodes"),
              (V{"id", "branch_id", "subtopic_id", "parent_id", "url", "topic", "position_x", "position_y",
                 "content_summary", "timestamp", "deleted_at", "last_viewed_url", "is_collapsed",
                 "origin_search_query", "last_viewed_page_id", "sort_index", "character", "maturity",
                 "seed_character"}));
    EXPECT_EQ(f.columns("pages"),
              (V{"id", "site_node_id", "url", "title", "description", "timestamp", "last_visited_at",
                 "deleted_at", "tldr_summary", "embedding", "embedding_version", "embedding_text_hash", "is_pinned",
                 "hero_image_url", "pinned_at", "load_on_startup_at", "pin_sort_index", "startup_sort_index"}));
    EXPECT_EQ(f.columns("maps"), (V{"id", "name", "color_palette", "created_at", "last_accessed_at", "is_active",
                                    "data_store_id", "deleted_at"}));
    EXPECT_EQ(f.columns("navigation_history"),
              (V{"id", "url", "page_id", "site_node_id", "branch_id", "title", "visited_at", "diverged_at", "map_id",
                 "lineage_spawn"}));
    // The value is kept per key and map; the test from version 6 checks that both columns form the
    // primary key.
    EXPECT_EQ(f.columns("navigation_state"), (V{"key", "map_id", "value"}));
    EXPECT_EQ(f.columns("cm_position_cache"),
              (V{"id", "structure_hash", "first_touched", "last_touched", "subtopic_positions", "page_positions",
                 "canvas_width", "canvas_height", "computed_at", "map_type", "topic_box_positions", "map_id"}));
    EXPECT_EQ(f.columns("topic_suggestions"),
              (V{"id", "branch_id", "subtopic_id", "kind", "url", "registrable_domain", "title", "reason", "rationale",
                 "hero_url", "added_at", "seen_at", "consumed_at"}));
    // For these tables only existence is checked, through the rule that a missing table has no
    // columns.
    for (const char* table : {"map_cookies", "topic_summaries", "downloads", "agent_conversations", "agent_messages",
                              "generated_pages", "pages_fts"}) {
        EXPECT_FALSE(f.columns(table).empty()) << table;
    }
    // An index of this name must not be left once all steps have run.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name='idx_cm_cache_hash'"), 0);

    // Run again, nothing is applied or recorded a second time.
    EXPECT_EQ(DatabaseMigrations::run(f.db).kind, DatabaseMigrations::Outcome::Kind::upToDate);
    // Still 33 rows: a run that finds nothing to do must not record anything either.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM schema_version"), 33);
}

// At version 6 there are no maps, so each old row has to be given to map 1 when the map_id columns
// arrive.
TEST(DatabaseMigrations, FromVersionSixEveryOldRowJoinsTheDefaultMap) {
    MigrationsFixture f(6);
    // The topic goes in before the node and the history entry that refer to it, because the
    // connection enforces foreign keys. Each of the five tables gets exactly one row, which makes
    // the counts below easy to read.
    f.db.execute(
        "INSERT INTO branches (id, name, color_hex, angle, created_at) VALUES ('B1', 'T', '', 0, '2025-01-01T00:00:00Z');"
        "INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES ('S1', 'B1', 'https://a.test/', '2025-01-01T00:00:00Z');"
        "INSERT INTO navigation_history (url, site_node_id, branch_id, visited_at) VALUES ('https://a.test/', 'S1', 'B1', '2025-01-01T00:00:00Z');"
        "INSERT INTO navigation_state (key, value) VALUES ('current_entry_id', '1');"
        "INSERT INTO cm_position_cache (structure_hash, first_touched, last_touched, subtopic_positions, page_positions, canvas_width, canvas_height)"
        " VALUES (42, '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', x'00', x'00', 100, 100)");
    LogCapture log;
    // Steps 7 to 33 are left, and 33 - 6 = 27.
    EXPECT_EQ(DatabaseMigrations::run(f.db).applied, 27);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM schema_version WHERE version > 6"), 27);
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
    // site_nodes is not in this list because it has no map_id; a node belongs to a map through its
    // branch.
    for (const char* table : {"branches", "navigation_history", "navigation_state", "cm_position_cache"}) {
        EXPECT_EQ(f.count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE map_id = 1"), 1) << table;
    }
    // The pk column holds a column's place within the primary key, counted from 1, and 0 for
    // columns outside it. Ordering by it gives the key in its declared order.
    auto pk = f.db.prepare("SELECT name FROM pragma_table_info('navigation_state') WHERE pk > 0 ORDER BY pk");
    std::vector<std::string> key;
    while (pk.step().isRow()) key.push_back(*pk.string(0));
    EXPECT_EQ(key, (std::vector<std::string>{"key", "map_id"}));
    // The old row was inserted without a map_type, so it must end up with the default and keep it
    // through the later steps.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM cm_position_cache WHERE map_type = 'compact'"), 1);
}

// P1 and P2 are live pages with the same node and URL, which a unique index over live pages would
// reject. The duplicate therefore has to go before that index can be built.
TEST(DatabaseMigrations, FromVersionTenDuplicateLivePagesArePurged) {
    MigrationsFixture f(10);
    f.db.execute(
        "INSERT INTO branches (id, name, color_hex, angle, created_at) VALUES ('B1', 'T', '', 0, '2025-01-01T00:00:00Z');"
        "INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES ('S1', 'B1', 'https://a.test/', '2025-01-01T00:00:00Z');"
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES"
        " ('P1', 'S1', 'https://a.test/x', 'first', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z'),"
        " ('P2', 'S1', 'https://a.test/x', 'second', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');"
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at, deleted_at) VALUES"
        " ('P3', 'S1', 'https://a.test/x', 'old', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', '2025-01-02T00:00:00Z'),"
        " ('P4', 'S1', 'https://a.test/x', 'old', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z', '2025-01-02T00:00:00Z')");
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages WHERE deleted_at IS NULL"), 1);
    // P1 is the one that stays. The two have equal timestamps, so what sets them apart is the id,
    // the title and the insertion order.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages WHERE id = 'P1'"), 1);
    // P3 and P4 are duplicates as well, but already deleted ones, and both stay: uniqueness is
    // asked of live pages only.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages WHERE deleted_at IS NOT NULL"), 2);
    // The purged page left the full-text index with it.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages_fts WHERE pages_fts MATCH 'second'"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_pages_unique_active_url'"), 1);
}

// The default map has id 1, so the deleted map inserted here gets id 2. What hangs from map 2 must
// go with it, including rows that reach it only through a parent: S2 through B2, P2 through S2 and
// M2 through C2.
TEST(DatabaseMigrations, FromVersionTwentyTwoSoftDeletedMapsArePurged) {
    MigrationsFixture f(22);
    f.db.execute(
        "INSERT INTO maps (name, created_at, last_accessed_at, deleted_at) VALUES ('Gone', 'x', 'x', '2025-01-01T00:00:00Z');"
        "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id) VALUES"
        " ('B1', 'kept', '', 0, '2025-01-01T00:00:00Z', 1), ('B2', 'gone', '', 0, '2025-01-01T00:00:00Z', 2);"
        "INSERT INTO site_nodes (id, branch_id, url, timestamp) VALUES ('S2', 'B2', 'https://a.test/', '2025-01-01T00:00:00Z');"
        "INSERT INTO pages (id, site_node_id, url, title, timestamp, last_visited_at) VALUES"
        " ('P2', 'S2', 'https://a.test/', 't', '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');"
        "INSERT INTO navigation_history (url, site_node_id, visited_at, map_id) VALUES ('https://a.test/', 'S2', 'x', 2);"
        "INSERT INTO agent_conversations (id, map_id, created_at) VALUES ('C1', 1, 0), ('C2', 2, 0);"
        "INSERT INTO agent_messages (id, conversation_id, seq, role, created_at) VALUES"
        " ('M1', 'C1', 0, 'user', 0), ('M2', 'C2', 0, 'user', 0)");
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM maps"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM branches"), 1);
    // Zero, not one, because the only node, page and history entry inserted belong to map 2. Map 1
    // has just its topic B1, the conversation C1 and the message M1.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM site_nodes"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM pages"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM navigation_history"), 0);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM agent_conversations"), 1);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM agent_messages"), 1);
}

// G1 is in the old shape, with explored_at 20 and no kind. After the move it has to be a site
// suggestion whose consumed_at is 20, while seen_at, which has no old counterpart here, stays
// NULL.
TEST(DatabaseMigrations, FromVersionTwentyFourSuggestionsMoveToTheUnifiedTable) {
    MigrationsFixture f(24);
    f.db.execute(
        "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id) VALUES ('B1', 'T', '', 0, 'x', 1);"
        "INSERT INTO topic_suggestions (id, branch_id, url, registrable_domain, title, added_at, explored_at) VALUES"
        " ('G1', 'B1', 'https://a.test/', 'a.test', 'A', 10, 20)");
    // A row of a topic that no longer exists (foreign keys are off only for this fixture insert).
    f.db.execute("PRAGMA foreign_keys=OFF");
    f.db.execute(
        "INSERT INTO topic_suggestions (id, branch_id, url, registrable_domain, title, added_at) VALUES"
        " ('G2', 'GONE', 'https://b.test/', 'b.test', 'B', 10)");
    f.db.execute("PRAGMA foreign_keys=ON");
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    // G1 alone is left: G2 names a topic that does not exist, so it is dropped instead of stopping
    // the migration.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM topic_suggestions"), 1);
    auto row = f.db.prepare("SELECT kind, consumed_at, seen_at FROM topic_suggestions WHERE id = 'G1'");
    ASSERT_TRUE(row.step().isRow());
    EXPECT_EQ(row.string(0), "site");
    EXPECT_EQ(row.int64(1), 20);
    EXPECT_TRUE(row.isNull(2));
    // Both indexes are expected on the table in its new form, so rebuilding the table must not
    // lose them.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                      "('idx_topic_suggestions_scope', 'idx_topic_suggestions_kind')"),
              2);
}

// The database stands at 31, so the altered step 32 is the first to run. Its version must stay
// unrecorded, and step 33 must not be tried after it.
TEST(DatabaseMigrations, FailingMigrationLeavesItsVersionUnapplied) {
    MigrationsFixture f(31);
    auto list = DatabaseMigrations::migrations();
    // Cut to 32 entries, so that back() is step 32 and a harmless step 33 can be added behind it.
    list.resize(32);
    // The first statement succeeds and the second fails, which leaves a half-done step to be
    // undone. With a failing first statement the rollback would not be tested.
    list.back().statements = {"ALTER TABLE branches ADD COLUMN branch_style TEXT", "INSERT INTO nowhere VALUES (1)"};
    list.push_back({33, "never", {"CREATE TABLE never_made (v INTEGER)"}});
    LogCapture log;
    try {
        DatabaseMigrations::run(f.db, list);
        FAIL() << "the migration should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::migrationFailed);
        // The text is built in layers: SQLite's message, the execute error around it, then the
        // number of the step and the migration error.
        EXPECT_STREQ(error.what(),
                     "Migration failed: Migration 32 failed: Failed to execute SQL: no such table: nowhere");
    }
    EXPECT_TRUE(log.contains(
        "📦 DatabaseMigrations: Migration 32 FAILED: Failed to execute SQL: no such table: nowhere"));
    EXPECT_FALSE(log.contains("All migrations complete"));
    EXPECT_EQ(f.db.currentSchemaVersion(), 31);
    const auto columns = f.columns("branches");
    // ALTER TABLE takes part in a transaction in SQLite, so the column added by the first
    // statement must be gone again.
    EXPECT_EQ(std::count(columns.begin(), columns.end(), "branch_style"), 0);
    // An empty column list means that the table was not created, so the run stopped at step 32.
    EXPECT_TRUE(f.columns("never_made").empty());

    // The next start retries from the failed one.
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
}

// Unlike a file that already stands at 31 and keeps it, an empty file goes back to empty when a
// step fails. Only step 33 is broken here, so 32 good steps have to be undone.
TEST(DatabaseMigrations, ANewProfileGetsItsWholeSchemaOrNothing) {
    MigrationsFixture f;
    auto list = DatabaseMigrations::migrations();
    list.back().statements = {"INSERT INTO nowhere VALUES (1)"};
    LogCapture log;
    try {
        DatabaseMigrations::run(f.db, list);
        FAIL() << "the migration should fail";
    } catch (const DatabaseError& error) {
        EXPECT_STREQ(error.what(),
                     "Migration failed: Migration 33 failed: Failed to execute SQL: no such table: nowhere");
    }
    // The first 32 were undone with the failed one: the file holds no table of ours.
    EXPECT_EQ(f.db.currentSchemaVersion(), 0);
    // Checked in the schema table itself, because version 0 alone would also be read from a file
    // with tables but no recorded versions.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name IN ('branches', 'pages')"),
              0);
    {
        LogCapture quiet;
        DatabaseMigrations::run(f.db);
    }
    EXPECT_EQ(f.db.currentSchemaVersion(), 33);
    // One map, not two: the default map made by the failed attempt was undone and did not add to
    // the one from the retry.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM maps"), 1);
}

// A file that already holds what a migration adds (edited by hand, or by another build
// that did not record the version) is brought up to date, and what it holds is kept.
TEST(DatabaseMigrations, WorkAlreadyDoneIsToleratedAndKept) {
    // The database is brought to version, then the alreadyDone statements run without being
    // recorded, so the following steps meet their own result. The afterwards queries check that
    // rows present before the run are still there.
    struct Case {
        int version;
        std::vector<std::string> alreadyDone;
        std::vector<std::pair<std::string, std::int64_t>> afterwards;  // query → count
    };
    // In the case at version 6 the file already has maps 1 and 2, with a topic in map 2. Adding a
    // second default map would give 3 rows, and filling map_id without looking would move the
    // topic to map 1; the two counts catch both. In the case at 24 the table already has the new
    // shape, and its question row must not be lost in a rebuild.
    const Case cases[] = {
        {32,
         {"CREATE INDEX idx_pages_needing_embedding ON pages(deleted_at)"
          " WHERE embedding IS NULL AND IFNULL(embedding_version, 0) != -1"},
         {{"SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_pages_needing_embedding'", 1}}},
        {31, {"ALTER TABLE branches ADD COLUMN branch_style TEXT"}, {}},
        {29, {"ALTER TABLE branches ADD COLUMN character TEXT"}, {}},
        {30,
         {"ALTER TABLE site_nodes ADD COLUMN maturity INTEGER NOT NULL DEFAULT 1",
          "ALTER TABLE site_nodes ADD COLUMN seed_character TEXT"},
         {}},
        {4,
         {"ALTER TABLE cm_position_cache ADD COLUMN map_type TEXT NOT NULL DEFAULT 'compact'",
          "CREATE UNIQUE INDEX idx_cm_cache_compound ON cm_position_cache(structure_hash, map_type)"},
         {}},
        {6,
         // The maps of another build, with a topic in its second map.
         {"CREATE TABLE maps (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL,"
          " color_palette TEXT NOT NULL DEFAULT 'default', created_at DATETIME NOT NULL,"
          " last_accessed_at DATETIME NOT NULL, is_active INTEGER DEFAULT 1)",
          "INSERT INTO maps VALUES (1, 'Default Map', 'default', '2020-01-01', '2020-01-01', 1)",
          "INSERT INTO maps VALUES (2, 'Work', 'default', '2020-01-01', '2020-01-01', 1)",
          "ALTER TABLE branches ADD COLUMN map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE",
          "INSERT INTO branches (id, name, color_hex, angle, created_at, map_id)"
          " VALUES ('B', 'Topic', '', 0, '2020-01-01T00:00:00Z', 2)"},
         {{"SELECT COUNT(*) FROM maps", 2}, {"SELECT COUNT(*) FROM branches WHERE map_id = 2", 1}}},
        {24,
         {"DROP TABLE topic_suggestions",
          "CREATE TABLE topic_suggestions (id TEXT PRIMARY KEY, branch_id TEXT, subtopic_id TEXT,"
          " kind TEXT NOT NULL DEFAULT 'site', url TEXT, registrable_domain TEXT, title TEXT NOT NULL,"
          " reason TEXT NOT NULL DEFAULT '', rationale TEXT, hero_url TEXT, added_at INTEGER NOT NULL,"
          " seen_at INTEGER, consumed_at INTEGER)",
          "INSERT INTO topic_suggestions (id, kind, title, added_at) VALUES ('S', 'question', 'Kept', 1)"},
         {{"SELECT COUNT(*) FROM topic_suggestions WHERE kind = 'question'", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("at version " + std::to_string(c.version));
        MigrationsFixture f(c.version);
        // Run one by one and in order, since later statements can need earlier ones, such as the
        // rows that go into a table just created.
        for (const auto& sql : c.alreadyDone) f.db.execute(sql);
        LogCapture log;
        EXPECT_NO_THROW(DatabaseMigrations::run(f.db));
        EXPECT_EQ(f.db.currentSchemaVersion(), 33);
        // A step whose work was already there is recorded like the others. From version 4, that
        // makes 33 - 4 = 29 new rows.
        EXPECT_EQ(f.count("SELECT COUNT(*) FROM schema_version WHERE version > " + std::to_string(c.version)),
                  33 - c.version);
        for (const auto& [sql, expected] : c.afterwards) EXPECT_EQ(f.count(sql), expected) << sql;
        // The schema is the one a fresh file gets.
        MigrationsFixture fresh(33);
        for (const char* table : {"branches", "site_nodes", "pages", "maps", "cm_position_cache", "topic_suggestions"}) {
            auto have = f.columns(table);
            auto want = fresh.columns(table);
            // Sorted because a column added ahead of its step may sit at another place than in a
            // fresh file. The comparison covers names only, not types or defaults.
            std::sort(have.begin(), have.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(have, want) << table;
        }
    }
}

// Version 40 is above the last known step, 33. The run reports this as an outcome and does not
// throw, so the caller can decide what to do with such a file.
TEST(DatabaseMigrations, ANewerSchemaIsLeftAlone) {
    MigrationsFixture f(33);
    f.db.execute("INSERT INTO schema_version (version) VALUES (40)");
    LogCapture log;
    EXPECT_EQ(DatabaseMigrations::run(f.db).kind, DatabaseMigrations::Outcome::Kind::newerSchema);
    EXPECT_EQ(f.db.currentSchemaVersion(), 40);
    // The 33 rows of the fixture and the one inserted above make 34; the run adds none and removes
    // none.
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM schema_version"), 34);
}
