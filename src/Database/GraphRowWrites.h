#pragma once

#include "Database/DatabaseManager.h"
#include "Database/RowDigest.h"
#include "Database/Statement.h"

#include <optional>
#include <string>

namespace ombrel::db::graph_rows {

// The writes the graph's tables (branches, subtopics, site nodes, pages) make alike,
// and their one read of a row by its id.
// Each write first checks that the graph may be written (`DatabaseManager::checkGraphWritable`);
// `bind` binds a row's values in the order of the table's insert body ("INTO t (…)
// VALUES (…)").

/// Inserts a row: "INSERT <insertBody>", or "INSERT OR IGNORE …", which skips, and
/// succeeds, a row the table's constraints refuse.
template <typename Bind>
void insert(DatabaseManager& db, const char* insertBody, bool orIgnore, Bind bind) {
    db.checkGraphWritable();
    auto s = db.prepare(std::string(orIgnore ? "INSERT OR IGNORE " : "INSERT ") + insertBody);
    bind(s);
    s.stepWrite();
}

/// Inserts or changes a row: "INSERT <insertBody> <conflictClauses>", compiled into
/// `kept` on first use and kept. True when a row was written.
template <typename Bind>
bool upsert(DatabaseManager& db, std::optional<Statement>& kept, const char* insertBody, const char* conflictClauses,
            Bind bind) {
    db.checkGraphWritable();
    if (!kept) kept.emplace(db.prepare(std::string("INSERT ") + insertBody + " " + conflictClauses));
    kept->reset();
    bind(*kept);
    const auto before = db.totalChanges();
    kept->stepWrite();
    return db.totalChanges() != before;
}

/// The digest of the values `bind` binds (`RowDigest`): what a write of the row with
/// the same binding would store.
template <typename Bind>
std::uint64_t digest(Bind bind) {
    RowDigest sink;
    bind(sink);
    return sink.value();
}

/// The row `query` (one parameter, the id) finds for `id`, as `decode` reads it from the
/// statement; none when there is no such row.
template <typename Decode>
auto findById(DatabaseManager& db, const std::string& query, const Uuid& id, Decode decode) {
    auto s = db.prepare(query);
    s.bind(id);
    using Found = decltype(std::optional(decode(s)));
    if (!s.step().isRow()) return Found();
    return Found(decode(s));
}

/// The stored text of an optional enumeration (its `rawValue`); NULL when it is absent.
template <typename Enum>
std::optional<std::string> rawText(const std::optional<Enum>& value) {
    if (!value) return std::nullopt;
    return std::string(rawValue(*value));
}

/// Marks the row `id` of `table` deleted now, unless it already is.
void softDelete(DatabaseManager& db, const char* table, const Uuid& id);

/// The columns of a table whose rows are filed under an owner, for `OwnedRowWrites`:
/// `insertBody()` and `bind(sink, record, ownerId)`, which binds a row's values in that
/// body's order. Defined in the table's repository's file, for its record.
template <typename Record>
struct OwnedRowColumns;

/// The writes alike in the repositories of the tables whose rows are filed under an
/// owner (subtopics and site nodes under a topic, pages under a site node). The
/// repository's own file instantiates them for its record, after its `OwnedRowColumns`.
template <typename Record>
class OwnedRowWrites {
public:
    explicit OwnedRowWrites(DatabaseManager& db) : db_(db) {}

    void insert(const Record& record, const Uuid& ownerId);
    /// "INSERT OR IGNORE": skips, and succeeds, a row the table's constraints refuse.
    void insertOrIgnore(const Record& record, const Uuid& ownerId);
    /// The digest of the values an upsert binds for the record under `ownerId` (`RowDigest`).
    static std::uint64_t rowDigest(const Record& record, const Uuid& ownerId);

protected:
    DatabaseManager& db_;
    /// The table's upsert, compiled on first use and kept for the repository's life.
    std::optional<Statement> upsert_;
};

template <typename Record>
void OwnedRowWrites<Record>::insert(const Record& record, const Uuid& ownerId) {
    using Columns = OwnedRowColumns<Record>;
    graph_rows::insert(db_, Columns::insertBody(), false, [&](auto& s) { Columns::bind(s, record, ownerId); });
}

template <typename Record>
void OwnedRowWrites<Record>::insertOrIgnore(const Record& record, const Uuid& ownerId) {
    using Columns = OwnedRowColumns<Record>;
    graph_rows::insert(db_, Columns::insertBody(), true, [&](auto& s) { Columns::bind(s, record, ownerId); });
}

template <typename Record>
std::uint64_t OwnedRowWrites<Record>::rowDigest(const Record& record, const Uuid& ownerId) {
    return digest([&](auto& s) { OwnedRowColumns<Record>::bind(s, record, ownerId); });
}

}  // namespace ombrel::db::graph_rows
