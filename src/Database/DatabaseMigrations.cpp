/*
 * Brings an SQLite file to the newest schema: an empty file is created at the latest version in
 * one go, and any other gets the migrations above its recorded version, in list order. The
 * statement lists come first and `migrations()` numbers them. `run(db)` picks the route and hands
 * existing files to `run(db, list)`, which asks `alreadyApplied` about each statement just before
 * executing it and records the version after the last one. Later statements build on tables and
 * columns left by earlier ones, so order matters both inside a list and between lists.
 */
#include "Database/DatabaseMigrations.h"

#include "Database/DatabaseManager.h"
#include "Database/NewDatabaseSchema.h"
#include "Database/SqlWords.h"
#include "Platform/Log.h"

namespace ombrel::db {

namespace {

using Statements = std::vector<std::string>;

// Parents come before children: branches, subtopics, site_nodes, pages. With foreign keys
// enforced, deleting a branch cascades down to its pages, while a deleted subtopic or parent only
// leaves NULL behind. `pages_fts` keeps an index but no copy of the text (`content='pages'`), so
// the three triggers have to keep it in step. FTS5 removes an entry only through the special
// 'delete' row carrying the old values, which is why an update first deletes with `old` and then
// inserts with `new`.
const Statements initialSchemaStatements = {
    "CREATE TABLE IF NOT EXISTS schema_version ("
    " version INTEGER PRIMARY KEY,"
    " applied_at DATETIME DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE IF NOT EXISTS branches ("
    " id TEXT PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " color_hex TEXT NOT NULL,"
    " angle REAL NOT NULL,"
    " created_at DATETIME NOT NULL,"
    " last_interacted_at DATETIME,"
    " deleted_at DATETIME,"
    " content_summary TEXT,"
    " summary_last_updated DATETIME,"
    " semantic_keywords TEXT,"
    " is_active INTEGER DEFAULT 1,"
    " is_hidden INTEGER DEFAULT 0,"
    " is_pinned INTEGER DEFAULT 0,"
    " is_collapsed INTEGER DEFAULT 0,"
    " name_last_refined DATETIME,"
    " pending_naming INTEGER DEFAULT 0,"
    " needs_refinement INTEGER DEFAULT 0,"
    " resurrected_from_branch_id TEXT,"
    " embedding BLOB,"
    " embedding_version INTEGER DEFAULT 1)",
    "CREATE INDEX IF NOT EXISTS idx_branches_deleted ON branches(deleted_at)",
    "CREATE INDEX IF NOT EXISTS idx_branches_hidden ON branches(is_hidden)",
    "CREATE INDEX IF NOT EXISTS idx_branches_created ON branches(created_at)",

    "CREATE TABLE IF NOT EXISTS subtopics ("
    " id TEXT PRIMARY KEY,"
    " branch_id TEXT NOT NULL,"
    " parent_id TEXT,"
    " name TEXT NOT NULL,"
    " content_summary TEXT,"
    " created_at DATETIME NOT NULL,"
    " deleted_at DATETIME,"
    " is_collapsed INTEGER DEFAULT 0,"
    " last_interacted_at DATETIME,"
    " name_last_refined DATETIME,"
    " page_count_at_last_refinement INTEGER DEFAULT 0,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE CASCADE,"
    " FOREIGN KEY (parent_id) REFERENCES subtopics(id) ON DELETE SET NULL)",
    "CREATE INDEX IF NOT EXISTS idx_subtopics_branch ON subtopics(branch_id)",

    "CREATE TABLE IF NOT EXISTS site_nodes ("
    " id TEXT PRIMARY KEY,"
    " branch_id TEXT NOT NULL,"
    " subtopic_id TEXT,"
    " parent_id TEXT,"
    " url TEXT NOT NULL,"
    " topic TEXT,"
    " position_x REAL,"
    " position_y REAL,"
    " content_summary TEXT,"
    " timestamp DATETIME NOT NULL,"
    " deleted_at DATETIME,"
    " last_viewed_url TEXT,"
    " is_collapsed INTEGER DEFAULT 0,"
    " origin_search_query TEXT,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE CASCADE,"
    " FOREIGN KEY (subtopic_id) REFERENCES subtopics(id) ON DELETE SET NULL,"
    " FOREIGN KEY (parent_id) REFERENCES site_nodes(id) ON DELETE SET NULL)",
    "CREATE INDEX IF NOT EXISTS idx_sitenodes_branch ON site_nodes(branch_id)",
    "CREATE INDEX IF NOT EXISTS idx_sitenodes_deleted ON site_nodes(deleted_at)",
    "CREATE INDEX IF NOT EXISTS idx_sitenodes_url ON site_nodes(url)",

    "CREATE TABLE IF NOT EXISTS pages ("
    " id TEXT PRIMARY KEY,"
    " site_node_id TEXT NOT NULL,"
    " url TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " description TEXT,"
    " timestamp DATETIME NOT NULL,"
    " last_visited_at DATETIME NOT NULL,"
    " deleted_at DATETIME,"
    " tldr_summary TEXT,"
    " embedding BLOB,"
    " embedding_version INTEGER DEFAULT 1,"
    " embedding_text_hash TEXT,"
    " FOREIGN KEY (site_node_id) REFERENCES site_nodes(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_pages_sitenode ON pages(site_node_id)",
    "CREATE INDEX IF NOT EXISTS idx_pages_deleted ON pages(deleted_at)",
    "CREATE INDEX IF NOT EXISTS idx_pages_url ON pages(url)",
    "CREATE INDEX IF NOT EXISTS idx_pages_timestamp ON pages(timestamp)",
    "CREATE INDEX IF NOT EXISTS idx_pages_last_visited ON pages(last_visited_at)",

    "CREATE VIRTUAL TABLE IF NOT EXISTS pages_fts USING fts5("
    "title, description, content='pages', content_rowid='rowid')",
    "CREATE TRIGGER IF NOT EXISTS pages_ai AFTER INSERT ON pages BEGIN"
    " INSERT INTO pages_fts(rowid, title, description) VALUES (new.rowid, new.title, new.description);"
    " END",
    "CREATE TRIGGER IF NOT EXISTS pages_ad AFTER DELETE ON pages BEGIN"
    " INSERT INTO pages_fts(pages_fts, rowid, title, description)"
    " VALUES ('delete', old.rowid, old.title, old.description);"
    " END",
    "CREATE TRIGGER IF NOT EXISTS pages_au AFTER UPDATE ON pages BEGIN"
    " INSERT INTO pages_fts(pages_fts, rowid, title, description)"
    " VALUES ('delete', old.rowid, old.title, old.description);"
    " INSERT INTO pages_fts(rowid, title, description) VALUES (new.rowid, new.title, new.description);"
    " END",
};

// A history entry outlives its page and branch, whose ids become NULL, but goes with its site
// node. `navigation_state` starts as a plain key/value table here; migration 7 rebuilds it with
// one value per key and map.
const Statements navigationHistoryStatements = {
    "CREATE TABLE IF NOT EXISTS navigation_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " url TEXT NOT NULL,"
    " page_id TEXT,"
    " site_node_id TEXT NOT NULL,"
    " branch_id TEXT,"
    " title TEXT,"
    " visited_at DATETIME NOT NULL,"
    " diverged_at DATETIME,"
    " FOREIGN KEY (page_id) REFERENCES pages(id) ON DELETE SET NULL,"
    " FOREIGN KEY (site_node_id) REFERENCES site_nodes(id) ON DELETE CASCADE,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE SET NULL)",
    "CREATE INDEX IF NOT EXISTS idx_navhistory_visited ON navigation_history(visited_at)",
    "CREATE INDEX IF NOT EXISTS idx_navhistory_diverged ON navigation_history(diverged_at)",
    "CREATE INDEX IF NOT EXISTS idx_navhistory_page ON navigation_history(page_id)",
    "CREATE TABLE IF NOT EXISTS navigation_state ("
    " key TEXT PRIMARY KEY,"
    " value TEXT)",
};

// Both sets of positions must be present in a row, since the BLOB columns are NOT NULL. The hash
// index made here is not unique; migration 5 replaces it with a unique one that also covers the
// map type.
const Statements cmPositionCacheStatements = {
    "CREATE TABLE IF NOT EXISTS cm_position_cache ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " structure_hash INTEGER NOT NULL,"
    " first_touched DATETIME NOT NULL,"
    " last_touched DATETIME NOT NULL,"
    " subtopic_positions BLOB NOT NULL,"
    " page_positions BLOB NOT NULL,"
    " canvas_width REAL NOT NULL,"
    " canvas_height REAL NOT NULL,"
    " computed_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP)",
    "CREATE INDEX IF NOT EXISTS idx_cm_cache_hash ON cm_position_cache(structure_hash)",
    "CREATE INDEX IF NOT EXISTS idx_cm_cache_first ON cm_position_cache(first_touched)",
    "CREATE INDEX IF NOT EXISTS idx_cm_cache_last ON cm_position_cache(last_touched)",
    "CREATE INDEX IF NOT EXISTS idx_cm_cache_range ON cm_position_cache(first_touched, last_touched)",
};

// The column is added first and then filled by matching each node's last viewed URL against its
// own pages. A node with no matching page keeps NULL, and LIMIT 1 settles on a single page where
// several share the URL. The `IS NULL` term leaves ids that are already set alone if the update
// runs again.
const Statements lastViewedPageIdStatements = {
    "ALTER TABLE site_nodes ADD COLUMN last_viewed_page_id TEXT",
    "UPDATE site_nodes SET last_viewed_page_id = ("
    " SELECT p.id FROM pages p WHERE p.site_node_id = site_nodes.id AND p.url = site_nodes.last_viewed_url LIMIT 1)"
    " WHERE last_viewed_url IS NOT NULL AND last_viewed_page_id IS NULL",
};

// Existing cache rows become 'compact' through the default, which SQLite requires anyway when a
// NOT NULL column is added. One hash may now occur once per map type, and because the new index
// starts with `structure_hash`, it still serves lookups by hash alone after the old index is
// dropped.
const Statements cmCacheMapTypeStatements = {
    "ALTER TABLE cm_position_cache ADD COLUMN map_type TEXT NOT NULL DEFAULT 'compact'",
    "DROP INDEX IF EXISTS idx_cm_cache_hash",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_cm_cache_compound ON cm_position_cache(structure_hash, map_type)",
};

const Statements cmCacheTopicBoxPositionsStatements = {
    "ALTER TABLE cm_position_cache ADD COLUMN topic_box_positions BLOB",
};

// The default map must exist before anything is assigned to map 1, or the references would point
// nowhere. With foreign keys enforced, SQLite accepts an added REFERENCES column only if it
// defaults to NULL, so `map_id` is added nullable and then filled with 1. `navigation_state` needs
// more: SQLite cannot change a primary key in place, so a table keyed by (key, map_id) is built
// beside it, filled, and renamed over it. Its entry in `kRebuilds` keeps a finished rebuild from
// being repeated.
const Statements mapsStatements = {
    "CREATE TABLE IF NOT EXISTS maps ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " color_palette TEXT NOT NULL DEFAULT 'default',"
    " created_at DATETIME NOT NULL,"
    " last_accessed_at DATETIME NOT NULL,"
    " is_active INTEGER DEFAULT 1)",
    "INSERT INTO maps (name, color_palette, created_at, last_accessed_at, is_active)"
    " SELECT 'Default Map', 'default', datetime('now'), datetime('now'), 1"
    " WHERE NOT EXISTS (SELECT 1 FROM maps WHERE id = 1)",
    "ALTER TABLE branches ADD COLUMN map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE",
    "UPDATE branches SET map_id = 1 WHERE map_id IS NULL",
    "ALTER TABLE navigation_history ADD COLUMN map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE",
    "UPDATE navigation_history SET map_id = 1 WHERE map_id IS NULL",
    "CREATE TABLE navigation_state_new ("
    " key TEXT NOT NULL,"
    " map_id INTEGER NOT NULL REFERENCES maps(id) ON DELETE CASCADE,"
    " value TEXT,"
    " PRIMARY KEY (key, map_id))",
    "INSERT INTO navigation_state_new (key, map_id, value) SELECT key, 1, value FROM navigation_state",
    "DROP TABLE navigation_state",
    "ALTER TABLE navigation_state_new RENAME TO navigation_state",
    "ALTER TABLE cm_position_cache ADD COLUMN map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE",
    "UPDATE cm_position_cache SET map_id = 1 WHERE map_id IS NULL",
    "CREATE INDEX IF NOT EXISTS idx_branches_map ON branches(map_id)",
    "CREATE INDEX IF NOT EXISTS idx_navhistory_map ON navigation_history(map_id)",
    "CREATE INDEX IF NOT EXISTS idx_cm_cache_map ON cm_position_cache(map_id)",
};

// SQLite refuses an added NOT NULL column without a non-NULL default, so existing branches all
// start at index 0.
const Statements colorIndexStatements = {
    "ALTER TABLE branches ADD COLUMN color_index INTEGER NOT NULL DEFAULT 0",
};

const Statements perMapSessionStatements = {
    "ALTER TABLE maps ADD COLUMN data_store_id TEXT",
};

// `map_id` is the primary key, so a map has at most one cookie blob, and saving again has to
// replace that row.
const Statements perMapCookieStatements = {
    "CREATE TABLE IF NOT EXISTS map_cookies ("
    " map_id INTEGER PRIMARY KEY REFERENCES maps(id) ON DELETE CASCADE,"
    " cookies_data BLOB NOT NULL,"
    " saved_at DATETIME NOT NULL)",
};

// Duplicates go first, because the unique index cannot be built while two live pages share a site
// node and URL. The row with the lowest rowid stays: with live copies at rowids 3, 8 and 12, rows
// 8 and 12 find an earlier one and are deleted, while 3 finds none. Soft-deleted pages are left
// out of both the delete and the index, so any number of them may repeat a live page's URL. The
// delete also fires `pages_ad`, which keeps the search index in step.
const Statements uniqueActivePageStatements = {
    "DELETE FROM pages WHERE deleted_at IS NULL AND EXISTS ("
    " SELECT 1 FROM pages AS earlier"
    " WHERE earlier.site_node_id = pages.site_node_id AND earlier.url = pages.url"
    " AND earlier.deleted_at IS NULL AND earlier.rowid < pages.rowid)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_pages_unique_active_url ON pages(site_node_id, url)"
    " WHERE deleted_at IS NULL",
};

const Statements pageIsPinnedStatements = {
    "ALTER TABLE pages ADD COLUMN is_pinned INTEGER DEFAULT 0",
};

// Matches the exact old name only, so a map the user has renamed keeps its name. Maps created by
// migration 7 are already called 'Default Map' and are untouched.
const Statements renameDefaultMapStatements = {
    "UPDATE maps SET name = 'Default Map' WHERE id = 1 AND name = 'Default'",
};

// NULL means the map is live. Migration 23 removes for good the maps that have a time here.
const Statements softDeleteMapsStatements = {
    "ALTER TABLE maps ADD COLUMN deleted_at DATETIME",
};

const Statements addPagesHeroImageUrlStatements = {
    "ALTER TABLE pages ADD COLUMN hero_image_url TEXT",
};

// Pages pinned before this column existed take their own `timestamp` as the pin time; unpinned
// pages stay NULL.
const Statements addPagesPinnedAtStatements = {
    "ALTER TABLE pages ADD COLUMN pinned_at DATETIME",
    "UPDATE pages SET pinned_at = timestamp WHERE is_pinned = 1 AND pinned_at IS NULL",
};

// `branch_id` is the key, so a branch has at most one summary, removed along with it when foreign
// keys are enforced. `page_id` is a plain value with no reference to `pages`, so deleting that
// page does not remove the row.
const Statements topicSummariesStatements = {
    "CREATE TABLE IF NOT EXISTS topic_summaries ("
    " branch_id TEXT PRIMARY KEY REFERENCES branches(id) ON DELETE CASCADE,"
    " page_id TEXT NOT NULL,"
    " generated_at INTEGER NOT NULL,"
    " source_page_count INTEGER NOT NULL,"
    " published_url TEXT,"
    " published_at INTEGER)",
};

// This is the first form of the table, in which `url` and `branch_id` are required; migration 25
// rebuilds it with both optional. The scope index uses columns found in both forms, so it can be
// created on either.
const Statements topicSuggestionsStatements = {
    "CREATE TABLE IF NOT EXISTS topic_suggestions ("
    " id TEXT PRIMARY KEY,"
    " branch_id TEXT NOT NULL,"
    " subtopic_id TEXT,"
    " url TEXT NOT NULL,"
    " registrable_domain TEXT NOT NULL,"
    " title TEXT NOT NULL,"
    " reason TEXT NOT NULL DEFAULT '',"
    " hero_url TEXT,"
    " added_at INTEGER NOT NULL,"
    " explored_at INTEGER,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS idx_topic_suggestions_scope ON topic_suggestions(branch_id, subtopic_id)",
};

const Statements downloadsStatements = {
    "CREATE TABLE IF NOT EXISTS downloads ("
    " id TEXT PRIMARY KEY,"
    " filename TEXT NOT NULL,"
    " destination_path TEXT NOT NULL,"
    " source_url TEXT,"
    " total_bytes INTEGER NOT NULL DEFAULT 0,"
    " received_bytes INTEGER NOT NULL DEFAULT 0,"
    " state TEXT NOT NULL,"
    " started_at INTEGER NOT NULL,"
    " finished_at INTEGER,"
    " error_message TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_downloads_started ON downloads(started_at)",
};

// Existing branches get NULL here, so readers must cope with branches that have no position yet.
const Statements branchSortOrderStatements = {
    "ALTER TABLE branches ADD COLUMN sort_index INTEGER",
};

// Neither table declares a foreign key, so nothing cascades: code that deletes a map or a
// conversation has to delete the dependent rows itself, as migration 23 does. The index on
// (conversation_id, seq) yields one conversation's messages already in order.
const Statements agentConversationsStatements = {
    "CREATE TABLE IF NOT EXISTS agent_conversations ("
    " id TEXT PRIMARY KEY,"
    " map_id INTEGER NOT NULL,"
    " title TEXT,"
    " created_at DATETIME NOT NULL,"
    " updated_at DATETIME,"
    " deleted_at DATETIME)",
    "CREATE TABLE IF NOT EXISTS agent_messages ("
    " id TEXT PRIMARY KEY,"
    " conversation_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL,"
    " role TEXT NOT NULL,"
    " content TEXT,"
    " tool_name TEXT,"
    " created_at DATETIME NOT NULL)",
    "CREATE INDEX IF NOT EXISTS idx_agent_messages_conv ON agent_messages(conversation_id, seq)",
    "CREATE INDEX IF NOT EXISTS idx_agent_conversations_map ON agent_conversations(map_id, updated_at)",
};

const Statements siteNodeSortOrderStatements = {
    "ALTER TABLE site_nodes ADD COLUMN sort_index INTEGER",
};

// Works from the innermost rows outward. Messages are found through their conversation and
// conversations through their map, so deleting the maps first would leave no way to tell which of
// the others to remove.
const Statements purgeSoftDeletedMapsStatements = {
    "DELETE FROM agent_messages WHERE conversation_id IN ("
    " SELECT id FROM agent_conversations WHERE map_id IN (SELECT id FROM maps WHERE deleted_at IS NOT NULL))",
    "DELETE FROM agent_conversations WHERE map_id IN (SELECT id FROM maps WHERE deleted_at IS NOT NULL)",
    "DELETE FROM maps WHERE deleted_at IS NOT NULL",
};

// Clears rows that name a map no longer present, which can remain where a map was deleted without
// foreign keys enforced. While `maps` has rows, a NULL `map_id` makes NOT IN yield NULL, so rows
// without a map are kept.
const Statements purgeOrphanedBranchesStatements = {
    "DELETE FROM branches WHERE map_id NOT IN (SELECT id FROM maps)",
    "DELETE FROM navigation_history WHERE map_id NOT IN (SELECT id FROM maps)",
};

// SQLite's ALTER TABLE cannot drop a NOT NULL constraint, so making `branch_id`, `url` and
// `registrable_domain` optional takes a rebuild. Copied rows become kind 'site' by default, and
// the old `explored_at` is carried over as `consumed_at`. Suggestions whose branch is gone are
// left behind, since they would break the new reference. Dropping the old table drops its index
// too, so the scope index is created after the rename; any earlier, the old index's name would
// turn IF NOT EXISTS into a no-op.
const Statements unifiedSuggestionsStatements = {
    "CREATE TABLE topic_suggestions_new ("
    " id TEXT PRIMARY KEY,"
    " branch_id TEXT REFERENCES branches(id) ON DELETE CASCADE,"
    " subtopic_id TEXT,"
    " kind TEXT NOT NULL DEFAULT 'site',"
    " url TEXT,"
    " registrable_domain TEXT,"
    " title TEXT NOT NULL,"
    " reason TEXT NOT NULL DEFAULT '',"
    " rationale TEXT,"
    " hero_url TEXT,"
    " added_at INTEGER NOT NULL,"
    " seen_at INTEGER,"
    " consumed_at INTEGER)",
    "INSERT INTO topic_suggestions_new"
    " (id, branch_id, subtopic_id, url, registrable_domain, title, reason, hero_url, added_at, consumed_at)"
    " SELECT id, branch_id, subtopic_id, url, registrable_domain, title, reason, hero_url, added_at, explored_at"
    " FROM topic_suggestions WHERE branch_id IN (SELECT id FROM branches)",
    "DROP TABLE topic_suggestions",
    "ALTER TABLE topic_suggestions_new RENAME TO topic_suggestions",
    "CREATE INDEX IF NOT EXISTS idx_topic_suggestions_scope ON topic_suggestions(branch_id, subtopic_id)",
    "CREATE INDEX IF NOT EXISTS idx_topic_suggestions_kind ON topic_suggestions(branch_id, kind)",
};

const Statements addPagesLoadOnStartupAtStatements = {
    "ALTER TABLE pages ADD COLUMN load_on_startup_at DATETIME",
};

// Each column is checked separately before it is added, so a file that already has one of them
// still gets the other.
const Statements addPagesSortIndexStatements = {
    "ALTER TABLE pages ADD COLUMN pin_sort_index INTEGER",
    "ALTER TABLE pages ADD COLUMN startup_sort_index INTEGER",
};

// Entries recorded before this migration count as 0.
const Statements addNavHistoryLineageSpawnStatements = {
    "ALTER TABLE navigation_history ADD COLUMN lineage_spawn INTEGER NOT NULL DEFAULT 0",
};

// The page id is the key but not a foreign key, so a row here neither requires a row in `pages`
// nor disappears with it.
const Statements generatedPagesStatements = {
    "CREATE TABLE IF NOT EXISTS generated_pages ("
    " page_id TEXT PRIMARY KEY,"
    " kind TEXT NOT NULL DEFAULT 'agent',"
    " origin TEXT NOT NULL,"
    " conversation_id TEXT,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL,"
    " published_url TEXT,"
    " published_at INTEGER)",
};

const Statements nodeCharacterStatements = {
    "ALTER TABLE site_nodes ADD COLUMN character TEXT",
    "ALTER TABLE branches ADD COLUMN character TEXT",
};

// Existing site nodes start at maturity 1 with no seed character.
const Statements siteNodeMaturityStatements = {
    "ALTER TABLE site_nodes ADD COLUMN maturity INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE site_nodes ADD COLUMN seed_character TEXT",
};

const Statements branchStyleStatements = {
    "ALTER TABLE branches ADD COLUMN branch_style TEXT",
};

// The pages still without a vector, so that the catch-up after each save of the map
// reads only those rather than the whole pages table. Its condition repeats terms of
// `PageRepository::findPagesNeedingEmbedding`'s, word for word (SQLite uses a partial
// index only for a query whose terms include the index's); keyed by `deleted_at`, so
// the live ones are one range of it.
const Statements pagesNeedingEmbeddingStatements = {
    "CREATE INDEX IF NOT EXISTS idx_pages_needing_embedding ON pages(deleted_at)"
    " WHERE embedding IS NULL AND IFNULL(embedding_version, 0) != -1",
};

// ---- Work already done ------------------------------------------------------------------
//
// A file edited by hand, or by a build that added the same column or table without
// recording the version, already holds what a migration makes. Adding it again fails,
// so the migration would fail at every start: such statements are skipped instead.

bool tableExists(DatabaseManager& db, const std::string& name) {
    // `sqlite_master` lists indexes, views and triggers as well, hence the type filter. The name
    // comparison is case-sensitive, so the migrations must spell a table as it was created.
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    s.bind(name);
    return s.step().isRow();
}

// Index names are unique across the database, so the table the index belongs to need not be given.
bool indexExists(DatabaseManager& db, const std::string& name) {
    auto s = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    s.bind(name);
    return s.step().isRow();
}

bool columnExists(DatabaseManager& db, const std::string& table, const std::string& column) {
    auto s = db.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
    s.bind(table);
    s.bind(column);
    return s.step().isRow();
}

/// Tables that migrations rebuild under the name `<table>_new`, and a column that only
/// the rebuilt form has: the rebuild is done when the table has it.
struct Rebuild {
    const char* table;
    const char* markerColumn;
};
// The marker must be missing from the old form: `key` would not do for `navigation_state`, since
// both forms have it, while `map_id` arrives only with the rebuild in migration 7. A new rebuild
// migration needs its own entry here and a staging table named with `_new`.
constexpr Rebuild kRebuilds[] = {{"navigation_state", "map_id"}, {"topic_suggestions", "kind"}};

// Says whether one statement's result is already in the file. The answer depends on the schema at
// that moment, so it must be asked right before the statement would run, not for a whole migration
// in advance. Statements it does not recognize count as not applied.
bool alreadyApplied(DatabaseManager& db, const std::string& sql) {
    for (const auto& rebuild : kRebuilds) {
        const std::string staging = std::string(rebuild.table) + "_new";
        // The create, copy and rename steps all contain the staging name, but the drop names only
        // the real table and so is matched as a whole. If it were missed, a file with a finished
        // rebuild would skip the other steps and still lose its table.
        if (sql.find(staging) == std::string::npos && sql != std::string("DROP TABLE ") + rebuild.table) continue;
        // All three conditions are needed to tell a finished rebuild from one under way. Before it
        // starts, the marker column is missing; once `topic_suggestions_new` has been created, its
        // presence keeps the copy, drop and rename running; after the rename it is gone, and the
        // table with `kind` is what remains.
        if (!tableExists(db, staging) && tableExists(db, rebuild.table) &&
            columnExists(db, rebuild.table, rebuild.markerColumn))
            return true;
    }
    // The checks below go by word position. In `ALTER TABLE branches ADD COLUMN color_index …`,
    // word 2 is the table and word 5 the column. SQLite lets COLUMN be left out, but a migration
    // must write it to be recognized here.
    const auto w = sqlWords(sql);
    // ALTER TABLE t ADD COLUMN c …
    if (w.size() >= 6 && w[0] == "ALTER" && w[1] == "TABLE" && w[3] == "ADD" && w[4] == "COLUMN")
        return columnExists(db, w[2], w[5]);
    // CREATE [UNIQUE] INDEX name ON … / CREATE TABLE name (…) without IF NOT EXISTS
    if (w.size() >= 3 && w[0] == "CREATE") {
        // `at` points to the kind of object, one word further on for a unique index, so the name
        // is always the word after it.
        std::size_t at = 1;
        if (w[at] == "UNIQUE") ++at;
        // With IF NOT EXISTS the word after the kind is IF, and SQLite skips an existing object by
        // itself, so the statement is simply run. Virtual tables and triggers match neither kind
        // below and are run as well.
        if (at + 1 < w.size() && w[at + 1] != "IF") {
            if (w[at] == "INDEX") return indexExists(db, w[at + 1]);
            if (w[at] == "TABLE") return tableExists(db, w[at + 1]);
        }
    }
    // Data statements such as INSERT, UPDATE and DELETE end up here unless they belong to a
    // finished rebuild, so they must tolerate running on a file that already has their result.
    return false;
}

}  // namespace

// Versions must rise through the list: `latestVersion()` and the newer-schema check read the last
// entry, and pending migrations run in list order. A new migration therefore goes at the end with
// the next number. Published numbers must stay as they are, because files store them and skip
// whatever is at or below their own.
const std::vector<DatabaseMigrations::Migration>& DatabaseMigrations::migrations() {
    static const std::vector<Migration> list = {
        {1, "Initial schema", initialSchemaStatements},
        {2, "Navigation history", navigationHistoryStatements},
        {3, "CM position cache", cmPositionCacheStatements},
        {4, "Last viewed page ID", lastViewedPageIdStatements},
        {5, "CM cache map type", cmCacheMapTypeStatements},
        {6, "CM cache topic box positions", cmCacheTopicBoxPositionsStatements},
        {7, "Multiple maps", mapsStatements},
        {8, "Color index migration", colorIndexStatements},
        {9, "Per-map web session isolation", perMapSessionStatements},
        {10, "Per-map cookie storage", perMapCookieStatements},
        {11, "Unique active page URL per SiteNode", uniqueActivePageStatements},
        {12, "Page isPinned column", pageIsPinnedStatements},
        {13, "Rename default map to 'Default Map'", renameDefaultMapStatements},
        {14, "Soft-delete maps", softDeleteMapsStatements},
        {15, "add_pages_hero_image_url", addPagesHeroImageUrlStatements},
        {16, "add_pages_pinned_at", addPagesPinnedAtStatements},
        {17, "topic_summaries", topicSummariesStatements},
        {18, "topic_suggestions", topicSuggestionsStatements},
        {19, "downloads", downloadsStatements},
        {20, "branch sort order", branchSortOrderStatements},
        {21, "agent conversations", agentConversationsStatements},
        {22, "site node sort order", siteNodeSortOrderStatements},
        {23, "purge soft-deleted maps", purgeSoftDeletedMapsStatements},
        {24, "purge orphaned branches", purgeOrphanedBranchesStatements},
        {25, "unified suggestion substrate", unifiedSuggestionsStatements},
        {26, "add_pages_load_on_startup_at", addPagesLoadOnStartupAtStatements},
        {27, "add_pages_sort_indexes", addPagesSortIndexStatements},
        {28, "add_nav_history_lineage_spawn", addNavHistoryLineageSpawnStatements},
        {29, "add_generated_pages", generatedPagesStatements},
        {30, "add_node_character", nodeCharacterStatements},
        {31, "add_sitenode_maturity", siteNodeMaturityStatements},
        {32, "add_branch_style", branchStyleStatements},
        {33, "add_pages_needing_embedding_index", pagesNeedingEmbeddingStatements},
    };
    return list;
}

// Relies on the list being non-empty and ending with its highest version.
int DatabaseMigrations::latestVersion() { return migrations().back().version; }

DatabaseMigrations::Outcome DatabaseMigrations::run(DatabaseManager& db) {
    using platform::logLine;
    // Any file that is not empty takes the step-by-step route, even if no version is recorded in
    // it. Creation bypasses the list, so the schema made below has to match what the migrations
    // add up to, or new and upgraded files would differ.
    if (!NewDatabaseSchema::isEmptyFile(db)) return run(db, migrations());
    // A new file is made at the latest schema at once; replaying the 33 steps (their
    // table rewrites and checks) took a new profile's first start 35-40 ms.
    logLine("📦 DatabaseMigrations: Current schema version: 0");
    try {
        NewDatabaseSchema::create(db, latestVersion());
    } catch (const std::exception& error) {
        const std::string description = error.what();
        logLine("📦 DatabaseMigrations: Creating the schema FAILED: " + description);
        throw DatabaseError::migrationFailed("Creating the schema failed: " + description);
    }
    logLine("📦 DatabaseMigrations: New file: schema created at version " + std::to_string(latestVersion()));
    // The count is 0 because no migration was replayed; the kind is what tells this apart from a
    // file that was already up to date.
    return {Outcome::Kind::created, 0};
}

// Takes the list as a parameter, so it works with lists other than the built-in one. An empty list
// is allowed and ends as up to date.
DatabaseMigrations::Outcome DatabaseMigrations::run(DatabaseManager& db, const std::vector<Migration>& list) {
    using platform::logLine;
    const int current = db.currentSchemaVersion();
    logLine("📦 DatabaseMigrations: Current schema version: " + std::to_string(current));

    // The emptiness check has to come first, because `back()` on an empty vector is undefined. A
    // file at version 35 with a list ending at 33 stops here and is left unchanged.
    if (!list.empty() && current > list.back().version) {
        // Written by a newer version: its schema is not ours to change.
        logLine("⚠️ DatabaseMigrations: Schema version " + std::to_string(current) + " is newer than this build knows (" +
                std::to_string(list.back().version) + "); nothing is applied");
        return {Outcome::Kind::newerSchema, 0};
    }

    // Holds pointers into `list`, which stays alive and unmodified for the whole call. A file at
    // version 30 with a list ending at 33 gets 31, 32 and 33.
    std::vector<const Migration*> pending;
    for (const auto& migration : list) {
        if (migration.version > current) pending.push_back(&migration);
    }
    if (pending.empty()) {
        logLine("📦 DatabaseMigrations: Schema is up to date");
        return {Outcome::Kind::upToDate, 0};
    }
    logLine("📦 DatabaseMigrations: Running " + std::to_string(pending.size()) + " pending migrations");

    // Declared outside the try block so that the handler can name the migration that failed. It
    // stays null if the failure comes before the first one begins.
    const Migration* running = nullptr;
    // Must be called inside a transaction, as both callers below do, so that a failure cannot
    // leave a migration half applied.
    const auto apply = [&](const Migration& migration) {
        running = &migration;
        logLine("📦 DatabaseMigrations: Applying migration " + std::to_string(migration.version) + ": " +
                migration.name);
        // Checking and executing alternate, so each check sees what the previous statement did.
        // Checking them all beforehand would misjudge the rebuilds, whose later steps depend on
        // the staging table made by the first.
        for (const auto& sql : migration.statements)
            if (!alreadyApplied(db, sql)) db.execute(sql);
        // Recorded last and in the same transaction, so a version never stands in the file without
        // its work. For version 1 the order is also needed because `schema_version` is created by
        // that migration's own first statement.
        db.recordMigration(migration.version);
    };
    const auto completed = [&](const Migration& migration) {
        logLine("📦 DatabaseMigrations: Migration " + std::to_string(migration.version) + " complete");
    };
    try {
        // `run(db)` creates empty files directly, so from there this branch is reached only by a
        // file that has content but reports version 0. A direct call with a list can also bring an
        // empty file here.
        if (current == 0) {
            // A new profile's schema is made in one transaction (one commit instead of
            // one per migration, on the way to the first window); a failure leaves the
            // file empty, and the next start begins again from the first.
            db.transaction([&] {
                for (const Migration* migration : pending) {
                    apply(*migration);
                    completed(*migration);
                }
            });
        } else {
            // An existing profile keeps each migration's work as it completes.
            for (const Migration* migration : pending) {
                // If 31 succeeds and 32 fails, 31 stays committed and the next start resumes at
                // 32. The completion message is logged only after the transaction has returned.
                db.transaction([&] { apply(*migration); });
                completed(*migration);
            }
        }
    } catch (const std::exception& error) {
        // Errors derived from `std::exception` are logged and rethrown as one error type carrying
        // the migration number. Reading the current version happens before the try block, so an
        // error there reaches the caller unchanged.
        const std::string description = error.what();
        const std::string version = running ? std::to_string(running->version) : "?";
        logLine("📦 DatabaseMigrations: Migration " + version + " FAILED: " + description);
        throw DatabaseError::migrationFailed("Migration " + version + " failed: " + description);
    }
    logLine("📦 DatabaseMigrations: All migrations complete");
    // Counts the migrations recorded in this run, including those whose statements were all
    // skipped as already applied.
    return {Outcome::Kind::migrated, static_cast<int>(pending.size())};
}

}  // namespace ombrel::db
