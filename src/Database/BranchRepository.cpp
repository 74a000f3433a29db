/*
 * Writes and reads topic rows, with one binding routine behind insert, upsert and digest so that
 * the three agree on values and order. Update binds its own shorter list but shares the middle run
 * of columns. Reading goes by column position, so the select list in the header and
 * branchFromStatement have to change together. The sort order is written separately, by a
 * transaction that works on a table given by name.
 */
#include "Database/BranchRepository.h"

#include "Database/GraphRowWrites.h"

namespace ombrel::db {

namespace {

// Starts at INTO because the text is shared by the plain insert, the insert that ignores an
// existing row and the upsert. The 24 columns, the placeholders and the binds of bindInsertValues
// must keep the same count and order.
constexpr const char* kInsertBody =
    "INTO branches (id, map_id, name, color_index, color_hex, angle, created_at, last_interacted_at, deleted_at, "
    "content_summary, summary_last_updated, semantic_keywords, is_active, is_hidden, is_pinned, is_collapsed, "
    "name_last_refined, pending_naming, needs_refinement, resurrected_from_branch_id, embedding, embedding_version, "
    "character, branch_style) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

/// Binds the columns the insert and the update both write in this order, from
/// last_interacted_at to resurrected_from_branch_id.
template <typename Sink>
Sink& bindStateValues(Sink& s, const Branch& branch) {
    // These 13 values fill placeholders 8 to 20 of the insert and 4 to 16 of the update. Adding a
    // column here means adding it at the same place in both statements. The sink is returned so
    // that the caller can chain the values that follow.
    return s.bind(branch.lastInteractedAt)
        .bind(branch.deletedAt)
        .bind(branch.contentSummary)
        .bind(branch.summaryLastUpdated)
        .bind(branch.semanticKeywords)
        .bind(branch.isActive)
        .bind(branch.isHidden)
        .bind(branch.isPinned)
        .bind(branch.isCollapsed)
        .bind(branch.nameLastRefined)
        .bind(branch.pendingNaming)
        .bind(branch.needsRefinement)
        .bind(branch.resurrectedFromBranchId);
}

/// Binds the row's values in the insert's order, to a statement or a digest.
template <typename Sink>
void bindInsertValues(Sink& s, const Branch& branch) {
    s.bind(branch.id)
        .bind(static_cast<long long>(branch.mapId))
        .bind(branch.name)
        .bind(static_cast<long long>(branch.colorIndex))
        .bind("")
        .bind(branch.angle)
        .bind(branch.createdAt);
    // The embedding starts as NULL with version 1. The upsert's conflict branch names neither
    // column, so saving a topic again leaves a stored embedding alone.
    bindStateValues(s, branch)
        .bindNull()
        .bind(1)
        .bind(graph_rows::rawText(branch.character))
        .bind(graph_rows::rawText(branch.branchStyle));
}

}  // namespace

void BranchRepository::insert(const Branch& branch) {
    graph_rows::insert(db_, kInsertBody, false, [&](auto& s) { bindInsertValues(s, branch); });
}

void BranchRepository::insertOrIgnore(const Branch& branch) {
    graph_rows::insert(db_, kInsertBody, true, [&](auto& s) { bindInsertValues(s, branch); });
}

// The COALESCE keeps a stored map: with 3 stored and 5 offered the row stays at 3, and only a NULL
// map_id takes the 5.
void BranchRepository::upsert(const Branch& branch) {
    graph_rows::upsert(
        db_, upsert_, kInsertBody,
        "ON CONFLICT(id) DO UPDATE SET name = excluded.name, color_index = excluded.color_index, "
        "angle = excluded.angle, last_interacted_at = excluded.last_interacted_at, deleted_at = excluded.deleted_at, "
        "content_summary = excluded.content_summary, summary_last_updated = excluded.summary_last_updated, "
        "semantic_keywords = excluded.semantic_keywords, is_active = excluded.is_active, "
        "is_hidden = excluded.is_hidden, is_pinned = excluded.is_pinned, is_collapsed = excluded.is_collapsed, "
        "name_last_refined = excluded.name_last_refined, pending_naming = excluded.pending_naming, "
        "needs_refinement = excluded.needs_refinement, "
        "resurrected_from_branch_id = excluded.resurrected_from_branch_id, character = excluded.character, "
        "branch_style = excluded.branch_style, map_id = COALESCE(branches.map_id, excluded.map_id)",
        [&](auto& s) { bindInsertValues(s, branch); });
}

void BranchRepository::update(const Branch& branch) {
    db_.checkGraphWritable();
    auto s = db_.prepare(
        "UPDATE branches SET name = ?, color_index = ?, angle = ?, last_interacted_at = ?, deleted_at = ?, "
        "content_summary = ?, summary_last_updated = ?, semantic_keywords = ?, is_active = ?, is_hidden = ?, "
        "is_pinned = ?, is_collapsed = ?, name_last_refined = ?, pending_naming = ?, needs_refinement = ?, "
        "resurrected_from_branch_id = ?, character = ?, branch_style = ? WHERE id = ?");
    // The id comes last, as placeholder 19, because it belongs to the WHERE clause.
    s.bind(branch.name).bind(static_cast<long long>(branch.colorIndex)).bind(branch.angle);
    bindStateValues(s, branch)
        .bind(graph_rows::rawText(branch.character))
        .bind(graph_rows::rawText(branch.branchStyle))
        .bind(branch.id);
    s.stepWrite();
}

void BranchRepository::hardDelete(const Uuid& id) {
    auto s = db_.prepare("DELETE FROM branches WHERE id = ?");
    s.bind(id);
    s.stepWrite();
}

std::optional<Branch> BranchRepository::findById(const Uuid& id) {
    return graph_rows::findById(db_, std::string("SELECT ") + kSelectColumns + " FROM branches WHERE id = ?", id,
                                [](const Statement& s) { return branchFromStatement(s); });
}

void BranchRepository::updateSortIndexes(const std::vector<Uuid>& orderedIds) {
    db_.checkGraphWritable();
    updateSortIndexesIn(db_, "branches", orderedIds);
}

Branch BranchRepository::branchFromStatement(const Statement& s, UnreadableDate dates) {
    // Shared by the date reads below and tested only after the last of them, so a single refused
    // date discards the whole branch.
    bool refused = false;
    const auto id = s.uuid(0);
    const auto name = s.text(1);
    const auto createdAt = s.date(5, dates, refused);
    // The angle is tested for NULL here, so a row without one is refused rather than read as 0. A
    // creation time that can't be read counts as missing, whichever date mode is asked for.
    if (!id || !name || s.isNull(4) || !createdAt) throw DatabaseError::executeFailed("Missing required branch fields");

    Branch branch;
    branch.id = *id;
    // A row without a map is read as belonging to map 1.
    branch.mapId = s.int64(19).value_or(1);
    branch.name = std::string(*name);
    branch.colorIndex = s.int64(2).value_or(0);
    // A non-empty colour text takes precedence over color_index, which is used only when the text
    // is NULL or empty.
    if (const auto hex = s.text(3); hex && !hex->empty()) branch.colorIndex = Branch::colorIndexFromHex(*hex);
    branch.angle = s.real(4).value_or(0.0);
    branch.createdAt = *createdAt;
    // Without a time of its own, the last interaction falls back to the creation time, as does the
    // summary time below.
    branch.lastInteractedAt = s.date(6, dates, refused).value_or(*createdAt);
    branch.deletedAt = s.date(7, dates, refused);
    branch.contentSummary = std::string(s.text(8).value_or(std::string_view()));
    branch.summaryLastUpdated = s.date(9, dates, refused).value_or(*createdAt);
    branch.semanticKeywords = std::string(s.text(10).value_or(std::string_view()));
    // A NULL flag reads as active here, while the other flags default to false.
    branch.isActive = s.boolean(11).value_or(true);
    branch.isHidden = s.boolean(12).value_or(false);
    branch.isPinned = s.boolean(13).value_or(false);
    branch.isCollapsed = s.boolean(14).value_or(false);
    branch.nameLastRefined = s.date(15, dates, refused);
    // Earlier versions kept the column set after a topic's first name: the stored name tells.
    branch.pendingNaming = isPendingName(branch.name);
    branch.needsRefinement = s.boolean(17).value_or(false);
    branch.resurrectedFromBranchId = s.uuid(18);
    // A NULL character or style leaves the value that a new Branch starts with.
    if (const auto raw = s.text(20)) branch.character = nodeCharacterFromRaw(*raw);
    if (const auto raw = s.text(21)) branch.branchStyle = branchStyleFromRaw(*raw);
    if (refused) throw DatabaseError::executeFailed("Unreadable date in a branch row");
    return branch;
}

// Feeds the insert's values to a digest instead of a statement, so a column added to
// bindInsertValues counts in the digest too. The map and creation time are included, although an
// upsert of an existing row normally leaves them as stored.
std::uint64_t BranchRepository::rowDigest(const Branch& branch) {
    return graph_rows::digest([&](auto& s) { bindInsertValues(s, branch); });
}

void updateSortIndexesIn(DatabaseManager& db, const char* table, const std::vector<Uuid>& orderedIds) {
    std::lock_guard<std::recursive_mutex> writer(db.writeLock());
    // Stands outside the try block: if BEGIN fails, this function has opened no transaction and
    // must not roll one back. SQLite refuses a nested BEGIN, so the caller can't already be inside
    // a transaction.
    db.execute("BEGIN TRANSACTION");
    try {
        // An SQL parameter can't stand for a table name, so `table` becomes part of the
        // statement's text and has to be a fixed identifier.
        auto s = db.prepare(std::string("UPDATE ") + table + " SET sort_index = ? WHERE id = ?");
        long long position = 0;
        for (const auto& id : orderedIds) {
            // SQLite takes no new bindings on a statement that has been stepped until it is reset.
            // In the first round this changes nothing.
            s.reset();
            // The ids C, A, B get the positions 0, 1, 2.
            s.bind(position++).bind(id);
            s.stepWrite();
        }
        // Ends the last update before COMMIT, which SQLite refuses while a write statement is
        // still pending.
        s.finalize();
        db.execute("COMMIT");
    } catch (...) {
        // A failing ROLLBACK, for instance because SQLite has already ended the transaction
        // itself, is swallowed so that the first error reaches the caller.
        try {
            db.execute("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

}  // namespace ombrel::db
