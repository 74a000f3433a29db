#pragma once

#include "Database/DatabaseManager.h"
#include "Models/Branch.h"

#include <optional>
#include <vector>

namespace ombrel::db {

/// Rows of `branches`, one per topic of every map. The topic's child lists are not
/// stored here; the graph loader fills them from their own tables.
class BranchRepository {
public:
    explicit BranchRepository(DatabaseManager& db) : db_(db) {}

    /// The 22 columns every topic query selects, in the order `branchFromStatement` reads them.
    static constexpr const char* kSelectColumns =
        "id, name, color_index, color_hex, angle, created_at, last_interacted_at, deleted_at, content_summary, "
        "summary_last_updated, semantic_keywords, is_active, is_hidden, is_pinned, is_collapsed, name_last_refined, "
        "pending_naming, needs_refinement, resurrected_from_branch_id, map_id, character, branch_style";

    void insert(const Branch& branch);
    /// Leaves an existing row with the same id untouched and succeeds.
    void insertOrIgnore(const Branch& branch);
    /// Changes everything but map, colour text, creation time, embedding and order.
    void update(const Branch& branch);
    /// Inserts the row, or changes an existing one as `update` does (its map kept, or
    /// given back when a save cleared it for naming a map without a row). The statement
    /// is compiled on first use and kept for the repository's life.
    void upsert(const Branch& branch);
    /// Removes the row; the schema removes what the topic holds with it.
    void hardDelete(const Uuid& id);
    /// Throws when the stored row lacks a required column.
    std::optional<Branch> findById(const Uuid& id);
    /// Stores the display order: each id gets its 0-based position, in one transaction.
    void updateSortIndexes(const std::vector<Uuid>& orderedIds);

    /// Decodes the current row of a statement that selected `kSelectColumns`.
    /// Throws `executeFailed("Missing required branch fields")`, and with `refuseRow`
    /// `executeFailed("Unreadable date in a branch row")` for a date that does not read.
    static Branch branchFromStatement(const Statement& statement, UnreadableDate dates = UnreadableDate::absent);
    /// The digest of the values `upsert` binds for the topic (`RowDigest`).
    static std::uint64_t rowDigest(const Branch& branch);

private:
    DatabaseManager& db_;
    std::optional<Statement> upsert_;
};

/// Writes `orderedIds[i]` → i into `table.sort_index` in one transaction under the
/// write lock (shared by the topic and site-node orders).
void updateSortIndexesIn(DatabaseManager& db, const char* table, const std::vector<Uuid>& orderedIds);

}  // namespace ombrel::db
