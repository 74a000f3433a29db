#pragma once

#include "Database/DatabaseManager.h"
#include "Database/GraphRowWrites.h"
#include "Models/Subtopic.h"

#include <optional>

namespace ombrel::db {

/// Rows of `subtopics`: named, nestable groups of site nodes inside a topic.
class SubtopicRepository : public graph_rows::OwnedRowWrites<Subtopic> {
public:
    explicit SubtopicRepository(DatabaseManager& db) : OwnedRowWrites(db) {}

    /// Changes everything but the owning topic and the creation time.
    void update(const Subtopic& subtopic);
    /// Inserts the row under `branchId`, or changes an existing one as `update` does. The
    /// statement is compiled on first use and kept for the repository's life.
    void upsert(const Subtopic& subtopic, const Uuid& branchId);
    /// Stamps `deleted_at` with the current time.
    void softDelete(const Uuid& id);

    /// Decodes the current row of a `SELECT *` over `subtopics`; no record for a row
    /// without its required columns (or, with `refuseRow`, with a date that does not read).
    static std::optional<Subtopic> subtopicFromStatement(const Statement& statement,
                                                         UnreadableDate dates = UnreadableDate::absent);
};

extern template class graph_rows::OwnedRowWrites<Subtopic>;

}  // namespace ombrel::db
