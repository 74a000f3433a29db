#include "Database/NewDatabaseSchema.h"

#include "Database/DatabaseManager.h"

namespace ombrel::db {

namespace {

// What the migrations leave, table by table, each followed by its indexes and triggers.
// The text is the one the migrated file's sqlite_master holds (a column a migration added
// is written where SQLite puts it: after the table's other columns, before its constraints).
const std::vector<std::string> kNewFileSchema = {
    "CREATE TABLE schema_version ("
    " version INTEGER PRIMARY KEY,"
    " applied_at DATETIME DEFAULT CURRENT_TIMESTAMP)",

    "CREATE TABLE branches ("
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
    " embedding_version INTEGER DEFAULT 1,"
    " map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE,"
    " color_index INTEGER NOT NULL DEFAULT 0,"
    " sort_index INTEGER,"
    " character TEXT,"
    " branch_style TEXT)",
    "CREATE INDEX idx_branches_deleted ON branches(deleted_at)",
    "CREATE INDEX idx_branches_hidden ON branches(is_hidden)",
    "CREATE INDEX idx_branches_created ON branches(created_at)",
    "CREATE INDEX idx_branches_map ON branches(map_id)",

    "CREATE TABLE subtopics ("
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
    "CREATE INDEX idx_subtopics_branch ON subtopics(branch_id)",

    "CREATE TABLE site_nodes ("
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
    " last_viewed_page_id TEXT,"
    " sort_index INTEGER,"
    " character TEXT,"
    " maturity INTEGER NOT NULL DEFAULT 1,"
    " seed_character TEXT,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE CASCADE,"
    " FOREIGN KEY (subtopic_id) REFERENCES subtopics(id) ON DELETE SET NULL,"
    " FOREIGN KEY (parent_id) REFERENCES site_nodes(id) ON DELETE SET NULL)",
    "CREATE INDEX idx_sitenodes_branch ON site_nodes(branch_id)",
    "CREATE INDEX idx_sitenodes_deleted ON site_nodes(deleted_at)",
    "CREATE INDEX idx_sitenodes_url ON site_nodes(url)",

    "CREATE TABLE pages ("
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
    " is_pinned INTEGER DEFAULT 0,"
    " hero_image_url TEXT,"
    " pinned_at DATETIME,"
    " load_on_startup_at DATETIME,"
    " pin_sort_index INTEGER,"
    " startup_sort_index INTEGER,"
    " FOREIGN KEY (site_node_id) REFERENCES site_nodes(id) ON DELETE CASCADE)",
    "CREATE INDEX idx_pages_sitenode ON pages(site_node_id)",
    "CREATE INDEX idx_pages_deleted ON pages(deleted_at)",
    "CREATE INDEX idx_pages_url ON pages(url)",
    "CREATE INDEX idx_pages_timestamp ON pages(timestamp)",
    "CREATE INDEX idx_pages_last_visited ON pages(last_visited_at)",
    "CREATE VIRTUAL TABLE pages_fts USING fts5("
    "title, description, content='pages', content_rowid='rowid')",
    "CREATE TRIGGER pages_ai AFTER INSERT ON pages BEGIN"
    " INSERT INTO pages_fts(rowid, title, description) VALUES (new.rowid, new.title, new.description);"
    " END",
    "CREATE TRIGGER pages_ad AFTER DELETE ON pages BEGIN"
    " INSERT INTO pages_fts(pages_fts, rowid, title, description)"
    " VALUES ('delete', old.rowid, old.title, old.description);"
    " END",
    "CREATE TRIGGER pages_au AFTER UPDATE ON pages BEGIN"
    " INSERT INTO pages_fts(pages_fts, rowid, title, description)"
    " VALUES ('delete', old.rowid, old.title, old.description);"
    " INSERT INTO pages_fts(rowid, title, description) VALUES (new.rowid, new.title, new.description);"
    " END",
    "CREATE UNIQUE INDEX idx_pages_unique_active_url ON pages(site_node_id, url)"
    " WHERE deleted_at IS NULL",
    "CREATE INDEX idx_pages_needing_embedding ON pages(deleted_at)"
    " WHERE embedding IS NULL AND IFNULL(embedding_version, 0) != -1",

    "CREATE TABLE navigation_history ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " url TEXT NOT NULL,"
    " page_id TEXT,"
    " site_node_id TEXT NOT NULL,"
    " branch_id TEXT,"
    " title TEXT,"
    " visited_at DATETIME NOT NULL,"
    " diverged_at DATETIME,"
    " map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE,"
    " lineage_spawn INTEGER NOT NULL DEFAULT 0,"
    " FOREIGN KEY (page_id) REFERENCES pages(id) ON DELETE SET NULL,"
    " FOREIGN KEY (site_node_id) REFERENCES site_nodes(id) ON DELETE CASCADE,"
    " FOREIGN KEY (branch_id) REFERENCES branches(id) ON DELETE SET NULL)",
    "CREATE INDEX idx_navhistory_visited ON navigation_history(visited_at)",
    "CREATE INDEX idx_navhistory_diverged ON navigation_history(diverged_at)",
    "CREATE INDEX idx_navhistory_page ON navigation_history(page_id)",
    "CREATE INDEX idx_navhistory_map ON navigation_history(map_id)",

    "CREATE TABLE cm_position_cache ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " structure_hash INTEGER NOT NULL,"
    " first_touched DATETIME NOT NULL,"
    " last_touched DATETIME NOT NULL,"
    " subtopic_positions BLOB NOT NULL,"
    " page_positions BLOB NOT NULL,"
    " canvas_width REAL NOT NULL,"
    " canvas_height REAL NOT NULL,"
    " computed_at DATETIME NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " map_type TEXT NOT NULL DEFAULT 'compact',"
    " topic_box_positions BLOB,"
    " map_id INTEGER REFERENCES maps(id) ON DELETE CASCADE)",
    "CREATE INDEX idx_cm_cache_first ON cm_position_cache(first_touched)",
    "CREATE INDEX idx_cm_cache_last ON cm_position_cache(last_touched)",
    "CREATE INDEX idx_cm_cache_range ON cm_position_cache(first_touched, last_touched)",
    "CREATE UNIQUE INDEX idx_cm_cache_compound ON cm_position_cache(structure_hash, map_type)",
    "CREATE INDEX idx_cm_cache_map ON cm_position_cache(map_id)",

    "CREATE TABLE maps ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " name TEXT NOT NULL,"
    " color_palette TEXT NOT NULL DEFAULT 'default',"
    " created_at DATETIME NOT NULL,"
    " last_accessed_at DATETIME NOT NULL,"
    " is_active INTEGER DEFAULT 1,"
    " data_store_id TEXT,"
    " deleted_at DATETIME)",

    "CREATE TABLE navigation_state ("
    " key TEXT NOT NULL,"
    " map_id INTEGER NOT NULL REFERENCES maps(id) ON DELETE CASCADE,"
    " value TEXT,"
    " PRIMARY KEY (key, map_id))",

    "CREATE TABLE map_cookies ("
    " map_id INTEGER PRIMARY KEY REFERENCES maps(id) ON DELETE CASCADE,"
    " cookies_data BLOB NOT NULL,"
    " saved_at DATETIME NOT NULL)",

    "CREATE TABLE topic_summaries ("
    " branch_id TEXT PRIMARY KEY REFERENCES branches(id) ON DELETE CASCADE,"
    " page_id TEXT NOT NULL,"
    " generated_at INTEGER NOT NULL,"
    " source_page_count INTEGER NOT NULL,"
    " published_url TEXT,"
    " published_at INTEGER)",

    "CREATE TABLE downloads ("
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
    "CREATE INDEX idx_downloads_started ON downloads(started_at)",

    "CREATE TABLE agent_conversations ("
    " id TEXT PRIMARY KEY,"
    " map_id INTEGER NOT NULL,"
    " title TEXT,"
    " created_at DATETIME NOT NULL,"
    " updated_at DATETIME,"
    " deleted_at DATETIME)",
    "CREATE INDEX idx_agent_conversations_map ON agent_conversations(map_id, updated_at)",

    "CREATE TABLE agent_messages ("
    " id TEXT PRIMARY KEY,"
    " conversation_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL,"
    " role TEXT NOT NULL,"
    " content TEXT,"
    " tool_name TEXT,"
    " created_at DATETIME NOT NULL)",
    "CREATE INDEX idx_agent_messages_conv ON agent_messages(conversation_id, seq)",

    "CREATE TABLE topic_suggestions ("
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
    "CREATE INDEX idx_topic_suggestions_scope ON topic_suggestions(branch_id, subtopic_id)",
    "CREATE INDEX idx_topic_suggestions_kind ON topic_suggestions(branch_id, kind)",

    "CREATE TABLE generated_pages ("
    " page_id TEXT PRIMARY KEY,"
    " kind TEXT NOT NULL DEFAULT 'agent',"
    " origin TEXT NOT NULL,"
    " conversation_id TEXT,"
    " created_at INTEGER NOT NULL,"
    " updated_at INTEGER NOT NULL,"
    " published_url TEXT,"
    " published_at INTEGER)",};

}  // namespace

const std::vector<std::string>& NewDatabaseSchema::statements() { return kNewFileSchema; }

bool NewDatabaseSchema::isEmptyFile(DatabaseManager& db) {
    auto any = db.prepare("SELECT 1 FROM sqlite_master LIMIT 1");
    return !any.step().isRow();
}

void NewDatabaseSchema::create(DatabaseManager& db, int version) {
    db.transaction([&] {
        for (const auto& sql : kNewFileSchema) db.execute(sql);
        db.execute(
            "INSERT INTO maps (name, color_palette, created_at, last_accessed_at, is_active)"
            " VALUES ('Default Map', 'default', datetime('now'), datetime('now'), 1)");
        auto record = db.prepare(
            "WITH RECURSIVE v(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM v WHERE n < ?)"
            " INSERT INTO schema_version (version, applied_at) SELECT n, datetime('now') FROM v");
        record.bind(version);
        record.stepWrite();
    });
}

}  // namespace ombrel::db
