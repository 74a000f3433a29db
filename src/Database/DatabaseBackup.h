#pragma once

#include "Database/GraphSnapshot.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {
class DefaultsStore;
}

namespace ombrel::db {

class DatabaseManager;

/// JSON copies of the legacy graph, taken before it is imported into the database,
/// and the check after the import that the database holds as many rows as the copy.
/// Files live in "<application support>/backups": "mindmap_backup_yyyyMMdd_HHmmss.json"
/// and the latest copy "mindmap_backup.json". Nothing here throws; failures are logged
/// or turned into the answer.
class DatabaseBackup {
public:
    struct Verification {
        bool matches = false;
        std::string details;
    };

    DatabaseBackup(DatabaseManager& db, platform::DefaultsStore& defaults) : db_(db), defaults_(defaults) {}
    /// Over the process-wide connection and defaults store.
    static DatabaseBackup shared();

    /// The backup folder (created, failures ignored).
    static std::filesystem::path backupDirectory();
    static std::filesystem::path latestBackupPath();
    /// The timestamped name for the current local time.
    static std::filesystem::path timestampedBackupPath();
    /// Whether a file name is one of the backup names this class writes.
    static bool isBackupFileName(std::string_view name);

    /// Copies the legacy graph's bytes into a timestamped file and the latest file.
    /// True when there was nothing to copy or both files were written; false when the
    /// bytes do not decode as a graph or a write failed.
    bool createBackupBeforeMigration();
    /// The graph held by the latest backup.
    std::optional<GraphSnapshot> restoreFromBackup();
    /// Keeps the `keepCount` newest backup files and removes older ones. Files whose
    /// names are not backup names are never touched.
    void cleanupOldBackups(std::size_t keepCount);
    /// Compares the database's topic, site-node and page counts with the latest backup.
    Verification verifySQLiteMatchesBackup();

private:
    DatabaseManager& db_;
    platform::DefaultsStore& defaults_;
};

}  // namespace ombrel::db
