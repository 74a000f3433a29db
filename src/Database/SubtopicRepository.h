#pragma once

#include "Database/DatabaseManager.h"
#include "Models/Subtopic.h"

#include <optional>

namespace ombrel::db {

/// Rows of `subtopics`: named, nestable groups of site nodes inside a topic.
class SubtopicRepository {
public:
    explicit SubtopicRepository(DatabaseManager& db) : db_(db) {}

    void insert(const Subtopic& subtopic, const Uuid& branchId);
    /// Leaves an existing row with the same id untouched and succeeds.
    void insertOrIgnore(const Subtopic& subtopic, const Uuid& branchId);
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
    /// The digest of the values `upsert` binds for the subtopic (`RowDigest`).
    static std::uint64_t rowDigest(const Subtopic& subtopic, const Uuid& branchId);

private:
    DatabaseManager& db_;
    std::optional<Statement> upsert_;
};

}  // namespace ombrel::db
