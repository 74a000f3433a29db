#pragma once

#include "Database/DatabaseMigrations.h"

#include <string>
#include <vector>

namespace ombrel::db {

class DatabaseManager;

/// The schema a new database file is made with: the tables, indexes and triggers the
/// numbered migrations (`DatabaseMigrations`) end at, written straight at the latest
/// version instead of replaying each step (the steps' table rewrites are most of a new
/// profile's start-up SQL). A file that holds anything still migrates step by step.
/// The statements are worked out from the migrations' own, without a database, so a new
/// migration changes both; `NewDatabaseSchemaTests` compares a created file with migrated
/// ones, object by object.
class NewDatabaseSchema {
public:
    /// The CREATE statements of `DatabaseMigrations::migrations()`'s end, in an order that
    /// can run on an empty file (worked out once).
    static const std::vector<std::string>& statements();

    /// The CREATE statements of what `list` leaves in an empty file, in the order its
    /// objects were made: each table with the columns added to it (where SQLite puts an
    /// added column: after the others, before the constraints) and under its last name,
    /// without what was dropped (a dropped table's indexes and triggers too) and without
    /// "IF NOT EXISTS". Statements that move rows change nothing. Throws
    /// `std::logic_error` for a change of the schema it cannot follow (one it would
    /// otherwise miss), or of an object not made before.
    static std::vector<std::string> statementsLeftBy(const std::vector<DatabaseMigrations::Migration>& list);

    /// True while the file holds no schema object at all (a new profile's file).
    static bool isEmptyFile(DatabaseManager& db);

    /// Creates the schema, the first map and the record of versions 1 to `version` (as
    /// the migrations would leave them) in one transaction. Throws `DatabaseError`; the
    /// file is left empty then.
    static void create(DatabaseManager& db, int version);
};

}  // namespace ombrel::db
