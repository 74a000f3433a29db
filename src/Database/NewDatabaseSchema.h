#pragma once

#include <string>
#include <vector>

namespace ombrel::db {

class DatabaseManager;

/// The schema a new database file is made with: the tables, indexes and triggers the
/// numbered migrations (`DatabaseMigrations`) end at, written straight at the latest
/// version instead of replaying each step (the steps' table rewrites are most of a new
/// profile's start-up SQL). A file that holds anything still migrates step by step.
/// Whoever adds a migration changes these statements to match; `NewDatabaseSchemaTests`
/// compares a created file with migrated ones, object by object.
class NewDatabaseSchema {
public:
    /// The CREATE statements, in an order that can run on an empty file.
    static const std::vector<std::string>& statements();

    /// True while the file holds no schema object at all (a new profile's file).
    static bool isEmptyFile(DatabaseManager& db);

    /// Creates the schema, the first map and the record of versions 1 to `version` (as
    /// the migrations would leave them) in one transaction. Throws `DatabaseError`; the
    /// file is left empty then.
    static void create(DatabaseManager& db, int version);
};

}  // namespace ombrel::db
