/*
 * Writes subtopic records to their table and decodes them back. One column list and one binding
 * routine serve both the inserts of the shared row-writing templates and the upsert here, while
 * the plain update has its own statement and parameter order. Decoding goes by column position, so
 * the table's layout, the reader's indexes and the SQL texts have to change together.
 */
#include "Database/SubtopicRepository.h"

#include "Database/GraphRowWrites.h"

namespace ombrel::db {

namespace {

// Starts at INTO, so the code using it supplies the verb. The eleven columns, the eleven
// placeholders and the binds of OwnedRowColumns must stay in the same order.
constexpr const char* kInsertBody =
    "INTO subtopics (id, branch_id, parent_id, name, content_summary, created_at, deleted_at, is_collapsed, "
    "last_interacted_at, name_last_refined, page_count_at_last_refinement) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

}  // namespace

// This specialization has to come before the explicit instantiation below, which needs its
// members.
template <>
struct graph_rows::OwnedRowColumns<Subtopic> {
    static const char* insertBody() { return kInsertBody; }

    /// In the insert's order, to a statement or a digest.
    static void bind(auto& s, const Subtopic& subtopic, const Uuid& branchId) {
        s.bind(subtopic.id)
            .bind(branchId)
            .bind(subtopic.parentId)
            .bind(subtopic.name)
            .bind(subtopic.contentSummary)
            .bind(subtopic.createdAt)
            .bind(subtopic.deletedAt)
            .bind(subtopic.isCollapsed)
            .bind(subtopic.lastInteractedAt)
            .bind(subtopic.nameLastRefined)
            .bind(static_cast<long long>(subtopic.pageCountAtLastRefinement));
    }
};

// The header declares this instantiation extern, so its code is emitted here, where the column
// binding is known.
template class graph_rows::OwnedRowWrites<Subtopic>;

// All eleven values are bound either way, but on an id conflict branch_id and created_at keep
// their stored values because the SET list leaves them out.
void SubtopicRepository::upsert(const Subtopic& subtopic, const Uuid& branchId) {
    graph_rows::upsert(db_, upsert_, kInsertBody,
                       "ON CONFLICT(id) DO UPDATE SET parent_id = excluded.parent_id, name = excluded.name, "
                       "content_summary = excluded.content_summary, deleted_at = excluded.deleted_at, "
                       "is_collapsed = excluded.is_collapsed, last_interacted_at = excluded.last_interacted_at, "
                       "name_last_refined = excluded.name_last_refined, "
                       "page_count_at_last_refinement = excluded.page_count_at_last_refinement",
                       [&](auto& s) { graph_rows::OwnedRowColumns<Subtopic>::bind(s, subtopic, branchId); });
}

void SubtopicRepository::update(const Subtopic& subtopic) {
    // Asked before the statement is prepared, so a refusal that throws leaves the row untouched.
    db_.checkGraphWritable();
    auto s = db_.prepare(
        "UPDATE subtopics SET parent_id = ?, name = ?, content_summary = ?, deleted_at = ?, is_collapsed = ?, "
        "last_interacted_at = ?, name_last_refined = ?, page_count_at_last_refinement = ? WHERE id = ?");
    // The id comes last here, for the WHERE clause, unlike in the insert. An id that matches no
    // row changes nothing and raises no error.
    s.bind(subtopic.parentId)
        .bind(subtopic.name)
        .bind(subtopic.contentSummary)
        .bind(subtopic.deletedAt)
        .bind(subtopic.isCollapsed)
        .bind(subtopic.lastInteractedAt)
        .bind(subtopic.nameLastRefined)
        .bind(static_cast<long long>(subtopic.pageCountAtLastRefinement))
        .bind(subtopic.id);
    s.stepWrite();
}

void SubtopicRepository::softDelete(const Uuid& id) { graph_rows::softDelete(db_, "subtopics", id); }

// Column 1, the owning branch, is not read, so callers needing it must take it from the row
// themselves. The text views point into the current row and are copied into strings before the
// statement moves on.
std::optional<Subtopic> SubtopicRepository::subtopicFromStatement(const Statement& s, UnreadableDate dates) {
    bool refused = false;
    const auto id = s.uuid(0);
    const auto name = s.text(3);
    const auto createdAt = s.date(5, dates, refused);
    if (!id || !name || !createdAt) return std::nullopt;
    Subtopic subtopic;
    subtopic.id = *id;
    subtopic.name = std::string(*name);
    subtopic.parentId = s.uuid(2);
    subtopic.createdAt = *createdAt;
    subtopic.deletedAt = s.date(6, dates, refused);
    subtopic.isCollapsed = s.boolean(7).value_or(false);
    // A missing last interaction falls back to the creation time. An unreadable one does too,
    // unless refuseRow rejects the row.
    subtopic.lastInteractedAt = s.date(8, dates, refused).value_or(*createdAt);
    subtopic.contentSummary = std::string(s.text(4).value_or(std::string_view()));
    subtopic.nameLastRefined = s.date(9, dates, refused);
    subtopic.pageCountAtLastRefinement = s.int64(10).value_or(0);
    // Tested after every date column has been read. With an unreadable deleted_at, refuseRow
    // returns no record here, while absent returns a subtopic that has no deletion date.
    if (refused) return std::nullopt;
    return subtopic;
}

}  // namespace ombrel::db
