#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::db {

class DatabaseManager;

/// What one import of the legacy graph stored, and whether the stored rows match the backup.
struct LegacyImport {
    std::size_t branches = 0;
    std::size_t subtopics = 0;
    std::size_t siteNodes = 0;
    std::size_t pages = 0;
    bool verified = false;
    std::string verification;
};

/// The one-time import of the legacy graph kept in the defaults store into the
/// database, with a JSON backup before it and a count check after it.
class DatabaseMigrator {
public:
    static constexpr const char* kMigrationKey = "sqlite.migrationComplete";
    static constexpr const char* kMigrationVersionKey = "sqlite.migrationVersion";
    static constexpr int kCurrentMigrationVersion = 1;

    DatabaseMigrator(DatabaseManager& db, platform::DefaultsStore& defaults) : db_(db), defaults_(defaults) {}
    static DatabaseMigrator shared();

    /// Imports every topic, subtopic, site node and page of the legacy graph with
    /// insert-or-ignore, in one transaction with foreign keys off (back on before the
    /// write lock is released). Throws `DatabaseError`; nothing is imported then. Answers
    /// what it stored, or nothing when the import was already done or there was no graph.
    std::optional<LegacyImport> migrateFromUserDefaults();

private:
    void markComplete();
    DatabaseManager& db_;
    platform::DefaultsStore& defaults_;
};

/// Runs a job off the calling thread (the backup clean-up).
using BackgroundRunner = std::function<void(std::function<void()>)>;

/// The database's start-up: put a backup the user chose in the last run in the file's
/// place; set a damaged file aside (kept, `kDatabaseDamagedNotification`) and start over
/// a new one; open, migrate, give the maps their website-data store ids,
/// import the legacy graph once, log the contents and prune old backups in the
/// background. Never throws: a failure is logged and the rest of the sequence is skipped
/// for this launch. It never waits for another program's lock: a file found locked is
/// opened, and its update and the ids wait for the lock on the map store's thread
/// (`DatabaseManager::waitForLockToUpdateSchema`).
struct DatabaseStartup {
    /// What stopped the start-up (logged too), a file whose writes are refused included;
    /// empty when it went through (or waits on the store's thread for another program's
    /// lock).
    std::optional<std::string> failure;
    /// What the legacy graph's import stored at this start, when it ran.
    std::optional<LegacyImport> legacyImport;
};
DatabaseStartup initializeDatabase(DatabaseManager& db, platform::DefaultsStore& defaults,
                                   const BackgroundRunner& background);
/// Over the process-wide connection and defaults store, pruning on a utility worker,
/// and from then on a copy of the map's file a day (`RollingBackups`), looked at first
/// `kFirstRollingBackupSeconds` after the start and then every hour.
void initializeDatabase();
inline constexpr double kFirstRollingBackupSeconds = 30;
inline constexpr double kRollingBackupCheckSeconds = 3600;

}  // namespace ombrel::db
