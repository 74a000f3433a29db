#include "Database/DatabaseMigrator.h"

#include "Database/BranchRepository.h"
#include "Database/DamagedDatabaseFile.h"
#include "Database/DatabaseBackup.h"
#include "Database/RollingBackups.h"
#include "Platform/NotificationCenter.h"
#include "Database/DatabaseLoader.h"
#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MapRepository.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "Database/SubtopicRepository.h"
#include "Platform/DefaultsStore.h"
#include "Platform/Log.h"
#include "Platform/Scheduler.h"
#include "Platform/SerialWorker.h"

#include <nlohmann/json.hpp>

namespace ombrel::db {

using platform::logLine;

DatabaseMigrator DatabaseMigrator::shared() {
    return DatabaseMigrator(DatabaseManager::shared(), platform::DefaultsStore::standard());
}

void DatabaseMigrator::markComplete() {
    defaults_.set(kMigrationKey, true);
    defaults_.set(kMigrationVersionKey, kCurrentMigrationVersion);
}

std::optional<LegacyImport> DatabaseMigrator::migrateFromUserDefaults() {
    if (defaults_.boolValue(kMigrationKey)) {
        logLine("📦 DatabaseMigrator: Migration already complete");
        return std::nullopt;
    }
    logLine("📦 DatabaseMigrator: Starting migration from UserDefaults to SQLite");

    DatabaseBackup backup(db_, defaults_);
    if (!backup.createBackupBeforeMigration()) {
        logLine("⚠️ DatabaseMigrator: Failed to create backup, aborting migration");
        throw DatabaseError::migrationFailed("Failed to create backup before migration");
    }

    const auto bytes = GraphSnapshot::legacyBytes(defaults_);
    if (!bytes) {
        logLine("📦 DatabaseMigrator: No UserDefaults data to migrate");
        markComplete();
        return std::nullopt;
    }
    const auto graph = GraphSnapshot::decodeLegacy(*bytes);
    if (!graph) {
        logLine("⚠️ DatabaseMigrator: Failed to decode MindmapGraph from UserDefaults");
        throw DatabaseError::migrationFailed("Failed to decode MindmapGraph from UserDefaults");
    }

    if (!db_.isOpen()) {
        db_.open();
        DatabaseMigrations::run(db_);
    }

    BranchRepository branches(db_);
    SubtopicRepository subtopics(db_);
    SiteNodeRepository siteNodes(db_);
    PageRepository pages(db_);

    LegacyImport imported;
    std::size_t& branchCount = imported.branches;
    std::size_t& subtopicCount = imported.subtopics;
    std::size_t& siteNodeCount = imported.siteNodes;
    std::size_t& pageCount = imported.pages;
    {
        // Rows may name rows that come later in the list; one naming a row the old graph
        // did not hold is mended as its reference's ON DELETE says, not refused with the rest.
        db_.transactionMendingReferences([&] {
            for (const auto& branch : graph->branches) {
                branches.insertOrIgnore(branch);
                ++branchCount;
                for (const auto& subtopic : branch.subtopics) {
                    subtopics.insertOrIgnore(subtopic, branch.id);
                    ++subtopicCount;
                }
                for (const auto& node : branch.siteNodes) {
                    siteNodes.insertOrIgnore(node, branch.id);
                    ++siteNodeCount;
                    for (const auto& page : node.pages) {
                        pages.insertOrIgnore(page, node.id);
                        ++pageCount;
                    }
                }
            }
        });
    }

    logLine("📦 DatabaseMigrator: Migrated " + std::to_string(branchCount) + " branches, " +
            std::to_string(subtopicCount) + " subtopics, " + std::to_string(siteNodeCount) + " siteNodes, " +
            std::to_string(pageCount) + " pages");
    logLine("📦 DatabaseMigrator: Embeddings will be regenerated using MiniLM after startup");

    const auto verification = backup.verifySQLiteMatchesBackup();
    if (verification.matches) {
        logLine("📦 DatabaseMigrator: Verification passed - " + verification.details);
    } else {
        logLine("⚠️ DatabaseMigrator: Verification warning - " + verification.details);
    }
    imported.verified = verification.matches;
    imported.verification = verification.details;
    markComplete();
    logLine("📦 DatabaseMigrator: Migration complete!");
    return imported;
}

namespace {

/// Gives each map without a website-data store id one (maps written by earlier versions).
void backfillDataStoreIds(DatabaseManager& db) { MapRepository(db).backfillDataStoreIds(); }

}  // namespace

namespace {

/// The newest sound backup, as the user info of the notices about the map's file.
void addNewestSoundBackup(const std::filesystem::path& databaseFile, nlohmann::json& info) {
    const auto backup = RollingBackups(databaseFile, databaseFile.parent_path() / "backups").newestSound();
    if (!backup) return;
    info["backup"] = backup->file.string();
    info["backupMade"] = backup->made.toIso8601();
}

/// Sets the damaged file aside and tells the user; false when it could not be moved (it
/// is then kept where it is, and nothing is written over it).
bool setDamagedFileAside(DatabaseManager& db) {
    const auto path = db.databasePath();
    db.close();
    const auto keptAs = damaged_file::setAside(path, "damaged", Date::now());
    if (!keptAs) return false;
    logLine("⚠️ The map's file is damaged: it is kept as " + keptAs->filename().string() +
            " and a new file takes what is browsed from now on");
    nlohmann::json info = {{"keptAs", keptAs->string()}};
    addNewestSoundBackup(path, info);
    platform::NotificationCenter::defaultCenter().post(kDatabaseDamagedNotification, info);
    return true;
}

DatabaseStartup initializeDatabaseOnce(DatabaseManager& db, platform::DefaultsStore& defaults,
                                       const BackgroundRunner& background, bool mayRecover);

/// A failure of the start-up: a damaged file is set aside and the start-up made again
/// over a new one; anything else is logged.
DatabaseStartup startUpFailed(DatabaseManager& db, platform::DefaultsStore& defaults,
                              const BackgroundRunner& background, bool mayRecover, const std::exception& error) {
    if (mayRecover && damaged_file::isDamage(error) && setDamagedFileAside(db))
        return initializeDatabaseOnce(db, defaults, background, false);
    logLine(std::string("⚠️ Database initialization failed: ") + error.what());
    return {error.what(), std::nullopt};
}

DatabaseStartup initializeDatabaseOnce(DatabaseManager& db, platform::DefaultsStore& defaults,
                                       const BackgroundRunner& background, bool mayRecover) {
    DatabaseStartup outcome;
    DatabaseLoader loader(db);
    // Another program holding the file locked is not waited for here, on the way to the
    // window: what the lock refuses is made on the map store's thread once it goes
    // (`waitForLockToUpdateSchema`), before the map is read.
    const auto waitForTheLock = [&db] {
        db.afterWaitingSchemaUpdate([&db] { backfillDataStoreIds(db); });
    };
    try {
        int version = 0;
        try {
            db.withoutWaitingForLocks([&] {
                db.open();
                if (db.journalModeWaiting())
                    throw DatabaseError::executeFailed("database is locked: the journal mode waits for the lock");
                version = db.currentSchemaVersion();
            });
        } catch (const DatabaseError& error) {
            if (!DatabaseManager::lockedOut(error) || !db.isOpen()) throw;
            waitForTheLock();
            return outcome;
        }
        if (version > DatabaseMigrations::latestVersion()) {
            DatabaseMigrations::run(db);  // logs that there is nothing to apply
            db.refuseWritesForNewerSchema(version);
            outcome.failure = "The map's file is of a newer version (" + std::to_string(version) + "): writes refused";
            return outcome;
        }
        try {
            db.withoutWaitingForLocks([&] {
                DatabaseMigrations::run(db);
                backfillDataStoreIds(db);
            });
        } catch (const DatabaseError& error) {
            if (DatabaseManager::lockedOut(error)) {
                waitForTheLock();
                return outcome;
            }
            if (mayRecover && damaged_file::isDamage(error)) throw;
            db.refuseWritesForFailedSchemaUpdate(error.what());
            outcome.failure = std::string("The schema update failed: ") + error.what() + ": writes refused";
            return outcome;
        }
        if (!defaults.boolValue(DatabaseMigrator::kMigrationKey)) {
            const auto counts = loader.getCounts();
            if (!counts) {
                // Contents unknown: never risk importing the legacy graph over a database
                // that holds data it could not report.
                logLine("⚠️ DatabaseMigrator: Skipping UserDefaults migration — database contents could not be read");
            } else if (counts->branches == 0) {
                outcome.legacyImport = DatabaseMigrator(db, defaults).migrateFromUserDefaults();
            } else {
                logLine("📦 DatabaseMigrator: Skipping UserDefaults migration — DB already has " +
                        std::to_string(counts->branches) + " branches");
            }
        }
    } catch (const std::exception& error) {
        return startUpFailed(db, defaults, background, mayRecover, error);
    }
    logLine("📦 Database initialized successfully");
    if (const auto counts = loader.getCounts()) {
        logLine("📦 Database contents: " + std::to_string(counts->branches) + " branches, " +
                std::to_string(counts->siteNodes) + " siteNodes, " + std::to_string(counts->pages) + " pages");
    }
    background([&db, &defaults] { DatabaseBackup(db, defaults).cleanupOldBackups(5); });
    return outcome;
}


}  // namespace

DatabaseStartup initializeDatabase(DatabaseManager& db, platform::DefaultsStore& defaults,
                                   const BackgroundRunner& background) {
    const auto path = db.databasePath();
    // A backup the user chose in the last run takes the file's place first.
    if (!db.isOpen()) {
        if (const auto restored = damaged_file::restoreMarked(path, Date::now())) {
            platform::NotificationCenter::defaultCenter().post(
                kDatabaseRestoredNotification,
                {{"backupMade", restored->backupMade.toIso8601()}, {"keptAs", restored->keptAs.string()}});
        }
        // A file cut short is damaged whatever SQLite finds of it at first.
        if (damaged_file::looksTruncated(path) && setDamagedFileAside(db))
            return initializeDatabaseOnce(db, defaults, background, false);
    }
    return initializeDatabaseOnce(db, defaults, background, true);
}

void initializeDatabase() {
    static platform::SerialWorker utility("db-cleanup");
    initializeDatabase(DatabaseManager::shared(), platform::DefaultsStore::standard(),
                       [](std::function<void()> job) { utility.submit(std::move(job)); });
    // A copy of the map's file a day, the last seven kept, made on the utility worker: a
    // while after the start (the first page has the cores first), then looked at hourly.
    if (!platform::Scheduler::hasMain()) return;
    const auto backUp = [] {
        utility.submit([] {
            auto& db = DatabaseManager::shared();
            // A file that could not be read is not copied over the good copies.
            if (db.isOpen() && !db.graphWriteBlock()) RollingBackups::standard().makeIfDue(Date::now());
        });
    };
    platform::Scheduler::main().postDelayed(kFirstRollingBackupSeconds, backUp);
    platform::Scheduler::main().postRepeating(kRollingBackupCheckSeconds, backUp);
}

}  // namespace ombrel::db
