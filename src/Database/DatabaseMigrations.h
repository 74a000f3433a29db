#pragma once

#include <string>
#include <vector>

namespace ombrel::db {

class DatabaseManager;

/// The numbered schema migrations and their runner. The list only grows at its end;
/// a database records each applied version in `schema_version`, and the runner
/// applies exactly the newer ones, each in one transaction.
class DatabaseMigrations {
public:
    struct Migration {
        int version = 0;
        std::string name;
        std::vector<std::string> statements;
    };

    /// Versions 1 to 33, ascending, without gaps.
    static const std::vector<Migration>& migrations();

    /// The version the list ends at.
    static int latestVersion();

    /// What a run did to the file.
    struct Outcome {
        enum class Kind {
            upToDate,     ///< nothing was pending
            created,      ///< a new file got the latest schema at once
            migrated,     ///< the pending migrations were applied one by one
            newerSchema,  ///< a newer build wrote the file: nothing was applied
        };
        Kind kind = Kind::upToDate;
        /// How many migrations were applied one by one.
        int applied = 0;
    };

    /// Brings the file to the latest schema: a new (empty) file is created at it in one
    /// transaction (`NewDatabaseSchema`), any other applies every pending migration of
    /// `migrations()`. Requires an open connection. Throws `DatabaseError`
    /// (`migrationFailed` naming the version that failed).
    static Outcome run(DatabaseManager& db);

    /// The step-by-step runner over a list, from whatever version the file is at, an empty
    /// file included (fixtures built from the first N migrations, and tests of a failing
    /// migration).
    static Outcome run(DatabaseManager& db, const std::vector<Migration>& list);
};

}  // namespace ombrel::db
