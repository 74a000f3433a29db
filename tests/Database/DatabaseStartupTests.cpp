#include "Database/DatabaseBackup.h"
#include "Database/DatabaseLoader.h"
#include "Database/BranchRepository.h"
#include "Database/DatabaseMigrations.h"
#include "Database/DatabaseMigrator.h"
#include "Database/MindmapStore.h"
#include "Database/PageRepository.h"
#include "Database/SiteNodeRepository.h"
#include "DatabaseTestSupport.h"
#include "Support/HeldDatabaseLock.h"
#include "Platform/DataFolders.h"
#include "Platform/DefaultsStore.h"
#include "Platform/ManualScheduler.h"
#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

using namespace ombrel;
using namespace ombrel::db;
using namespace ombrel::test;
namespace fs = std::filesystem;

namespace {

/// A fresh data folder: application support and configuration inside a temporary folder.
struct DataFolder {
    TempDir dir;
    platform::DefaultsStore defaults{dir / "config/defaults.json"};
    std::vector<std::function<void()>> backgroundJobs;
    /// What the last `start` answered.
    DatabaseStartup started;

    DataFolder() { platform::DataFolders::overrideForTesting(dir / "data/app.ombrel.Ombrel", dir / "config"); }
    ~DataFolder() { platform::DataFolders::overrideForTesting({}, {}); }

    fs::path databaseFile() const { return dir.path() / "data/app.ombrel.Ombrel/ombrel.db"; }
    fs::path backups() const { return dir.path() / "data/app.ombrel.Ombrel/backups"; }

    /// Runs the start-up on a new connection to the default location, as a launch does.
    std::unique_ptr<DatabaseManager> start() {
        auto db = std::make_unique<DatabaseManager>();
        started =
            initializeDatabase(*db, defaults, [this](std::function<void()> job) { backgroundJobs.push_back(job); });
        for (auto& job : backgroundJobs) job();
        backgroundJobs.clear();
        return db;
    }

    /// A file an earlier version wrote (the first `version` migrations), on a connection of its own.
    std::unique_ptr<DatabaseManager> fileAtVersion(int version) const {
        auto db = std::make_unique<DatabaseManager>(databaseFile());
        LogCapture quiet;
        db->open();
        auto list = DatabaseMigrations::migrations();
        list.resize(static_cast<std::size_t>(version));
        DatabaseMigrations::run(*db, list);
        return db;
    }

    std::size_t backupFileCount() const {
        std::error_code ec;
        if (!fs::exists(backups(), ec)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(backups()), fs::directory_iterator()));
    }
};

std::int64_t scalar(DatabaseManager& db, const std::string& sql) {
    auto s = db.prepare(sql);
    if (!s.step().isRow()) return -1;
    return s.int64(0).value_or(-1);
}

GraphSnapshot legacyGraph() {
    GraphSnapshot graph;
    Branch topic = makeBranch("Legacy topic", 1'600'000'000);
    Subtopic sub("Sub", std::nullopt, at(1'600'000'001));
    sub.lastInteractedAt = at(1'600'000'001);
    topic.subtopics = {sub};
    SiteNode node = makeNode({makePage("https://a.test/", "A", 1'600'000'002), makePage("https://a.test/b", "B", 1'600'000'003)},
                             1'600'000'002);
    node.subtopicId = sub.id;
    topic.siteNodes = {node};
    graph.branches = {topic, makeBranch("Empty topic", 1'600'000'100)};
    graph.centerPosition = {1, 2};
    return graph;
}

}  // namespace

TEST(DatabaseStartup, FreshDataFolderGetsTheCurrentSchemaAndTheDefaultMap) {
    DataFolder folder;
    LogCapture log;
    auto db = folder.start();
    ASSERT_TRUE(fs::exists(folder.databaseFile()));
    EXPECT_EQ(db->databasePath(), folder.databaseFile());
    EXPECT_EQ(db->currentSchemaVersion(), 33);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM schema_version"), 33);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM maps WHERE id = 1 AND name = 'Default Map'"), 1);
    auto journal = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step().isRow());
    EXPECT_EQ(journal.string(0), "wal");

    EXPECT_EQ(folder.started.failure, std::nullopt);
    EXPECT_FALSE(folder.started.legacyImport.has_value());  // there was no graph to import
    EXPECT_TRUE(folder.defaults.boolValue("sqlite.migrationComplete"));
    EXPECT_EQ(folder.defaults.integerValue("sqlite.migrationVersion"), 1);
    EXPECT_EQ(folder.backupFileCount(), 0u);

    db.reset();
    log.clear();
    db = folder.start();
    EXPECT_EQ(folder.started.failure, std::nullopt);
    EXPECT_FALSE(folder.started.legacyImport.has_value());
    EXPECT_EQ(db->currentSchemaVersion(), 33);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM schema_version"), 33);  // nothing applied again
}

// A file a newer version wrote is opened but its writes are refused: the start-up
// says it did not go through.
TEST(DatabaseStartup, AFileOfANewerVersionIsAFailedStart) {
    DataFolder folder;
    auto db = folder.start();
    ASSERT_EQ(folder.started.failure, std::nullopt);
    db->execute("INSERT INTO schema_version (version) VALUES (" +
                std::to_string(DatabaseMigrations::latestVersion() + 1) + ")");
    db.reset();
    LogCapture quiet;
    db = folder.start();
    ASSERT_TRUE(folder.started.failure.has_value());
    EXPECT_NE(folder.started.failure->find("newer version"), std::string::npos) << *folder.started.failure;
}

TEST(DatabaseStartup, LegacyGraphIsImportedOnceWithABackup) {
    DataFolder folder;
    const auto legacy = legacyGraph();
    const std::string bytes = legacy.toLegacyJson().dump();
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, bytes);
    LogCapture log;
    auto db = folder.start();
    EXPECT_EQ(folder.started.failure, std::nullopt);
    ASSERT_TRUE(folder.started.legacyImport.has_value());
    const LegacyImport& imported = *folder.started.legacyImport;
    EXPECT_EQ(std::vector<std::size_t>({imported.branches, imported.subtopics, imported.siteNodes, imported.pages}),
              std::vector<std::size_t>({2, 1, 1, 2}));
    EXPECT_TRUE(imported.verified);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM branches"), 2);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM site_nodes"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pages"), 2);
    EXPECT_TRUE(folder.defaults.boolValue("sqlite.migrationComplete"));
    EXPECT_EQ(folder.backupFileCount(), 2u);
    EXPECT_EQ(platform::readFile(folder.backups() / "mindmap_backup.json"), bytes);
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);

    LogCapture quiet;
    auto loaded = DatabaseLoader(*db).loadMindmapGraph(folder.defaults);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->branches, legacy.branches);
}

TEST(DatabaseStartup, DuplicateLegacyPagesEndInAVerificationWarning) {
    DataFolder folder;
    auto legacy = legacyGraph();
    legacy.branches[0].siteNodes[0].pages[1].url = legacy.branches[0].siteNodes[0].pages[0].url;
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, legacy.toLegacyJson().dump());
    LogCapture log;
    auto db = folder.start();
    ASSERT_TRUE(folder.started.legacyImport.has_value());
    EXPECT_EQ(folder.started.legacyImport->pages, 2u);
    EXPECT_FALSE(folder.started.legacyImport->verified);
    EXPECT_EQ(folder.started.legacyImport->verification, "Page count mismatch: DB=1, Backup=2");
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pages"), 1);
    EXPECT_TRUE(folder.defaults.boolValue("sqlite.migrationComplete"));
}

TEST(DatabaseStartup, UndecodableLegacyValueAbortsAndIsRetriedNextLaunch) {
    DataFolder folder;
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, "{\"branches\": 3}");
    LogCapture log;
    auto db = folder.start();
    EXPECT_EQ(folder.started.failure, "Migration failed: Failed to create backup before migration");
    EXPECT_FALSE(folder.defaults.boolValue("sqlite.migrationComplete"));
    EXPECT_EQ(folder.backupFileCount(), 0u);

    // The next launch tries again (and fails the same way while the value stays as it is).
    db.reset();
    folder.started = {};
    db = folder.start();
    EXPECT_EQ(folder.started.failure, "Migration failed: Failed to create backup before migration");
}

TEST(DatabaseStartup, DatabaseWithTopicsSkipsTheImport) {
    DataFolder folder;
    {
        auto db = std::make_unique<DatabaseManager>();
        LogCapture quiet;
        db->open();
        DatabaseMigrations::run(*db);
        db->execute("INSERT INTO branches (id, name, color_hex, angle, created_at) VALUES ('B', 'b', '', 0, 'x')");
    }
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, legacyGraph().toLegacyJson().dump());
    LogCapture log;
    auto db = folder.start();
    EXPECT_EQ(folder.started.failure, std::nullopt);
    EXPECT_FALSE(folder.started.legacyImport.has_value());
    EXPECT_FALSE(folder.defaults.boolValue("sqlite.migrationComplete"));
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM branches"), 1);
}

TEST(DatabaseStartup, FailedImportLeavesNothingAndForeignKeysOn) {
    DataFolder folder;
    {
        auto db = std::make_unique<DatabaseManager>();
        LogCapture quiet;
        db->open();
        DatabaseMigrations::run(*db);
        db->execute("CREATE TRIGGER refuse BEFORE INSERT ON pages BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, legacyGraph().toLegacyJson().dump());
    LogCapture log;
    auto db = folder.start();
    EXPECT_EQ(folder.started.failure, "Failed to execute SQL: disk says no");
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM branches"), 0);
    EXPECT_EQ(scalar(*db, "PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(folder.defaults.boolValue("sqlite.migrationComplete"));
    EXPECT_NO_THROW(db->execute("BEGIN TRANSACTION; COMMIT"));
}

TEST(DatabaseStartup, UnopenableDatabaseIsLoggedAndStartupGoesOn) {
    DataFolder folder;
    fs::create_directories(folder.databaseFile());  // a folder where the file should be
    LogCapture log;
    auto db = folder.start();
    EXPECT_FALSE(db->isOpen());
    ASSERT_TRUE(folder.started.failure.has_value());
    EXPECT_EQ(folder.started.failure->rfind("Failed to open database: ", 0), 0u) << *folder.started.failure;
}

TEST(DatabaseStartup, EmptyLegacyTopicListImportsNothing) {
    DataFolder folder;
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, GraphSnapshot{}.toLegacyJson().dump());
    LogCapture log;
    auto db = folder.start();
    ASSERT_TRUE(folder.started.legacyImport.has_value());
    EXPECT_EQ(folder.started.legacyImport->branches, 0u);
    EXPECT_EQ(folder.started.legacyImport->pages, 0u);
    EXPECT_TRUE(folder.started.legacyImport->verified);
    EXPECT_TRUE(folder.defaults.boolValue("sqlite.migrationComplete"));
}

TEST(DatabaseStartup, UnreadableContentsAreNeverOverwrittenByTheImport) {
    DataFolder folder;
    {
        auto db = std::make_unique<DatabaseManager>();
        LogCapture quiet;
        db->open();
        DatabaseMigrations::run(*db);
        db->execute("ALTER TABLE site_nodes RENAME TO site_nodes_elsewhere");
    }
    folder.defaults.set(GraphSnapshot::kLegacyGraphKey, legacyGraph().toLegacyJson().dump());
    LogCapture log;
    auto db = folder.start();
    EXPECT_FALSE(folder.started.legacyImport.has_value());
    EXPECT_EQ(folder.backupFileCount(), 0u);  // the import did not even start
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM branches"), 0);
    EXPECT_FALSE(folder.defaults.boolValue("sqlite.migrationComplete"));
}

TEST(DatabaseStartup, AMigrationThatFailsLeavesTheGraphTablesUnwrittenAndTellsTheUser) {
    DataFolder folder;
    {
        // A file at version 31 whose topic table the next migration cannot alter.
        const auto db = folder.fileAtVersion(31);
        db->execute("PRAGMA foreign_keys=OFF");
        db->execute("ALTER TABLE branches RENAME TO branches_kept");
        db->execute("CREATE VIEW branches AS SELECT * FROM branches_kept");
    }
    std::vector<platform::Notification> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        db::kDatabaseProblemNotification, [&](const platform::Notification& n) { posted.push_back(n); });
    LogCapture log;
    auto db = folder.start();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].userInfo["title"], "Map could not be updated");
    EXPECT_NE(posted[0].userInfo["message"].get<std::string>().find("Migration 32"), std::string::npos);
    EXPECT_TRUE(db->writesRefused().has_value());
    EXPECT_EQ(db->currentSchemaVersion(), 31);
    SiteNode node = makeNode({makePage("https://a.test/", "A", 1'600'000'000)}, 1'600'000'000);
    EXPECT_THROW(SiteNodeRepository(*db).insert(node, Uuid::random()), DatabaseError);
    EXPECT_THROW(PageRepository(*db).insert(node.pages[0], node.id), DatabaseError);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pages"), 0);
}

TEST(DatabaseStartup, AnUpdateThatFindsTheFileLockedWaitsForTheLockInsteadOfRefusingTheSession) {
    DataFolder folder;
    const int latest = DatabaseMigrations::latestVersion();
    (void)folder.fileAtVersion(latest - 1);  // every migration but the newest
    // Another program holds the file locked past the busy timeout.
    DatabaseManager other(folder.databaseFile());
    {
        LogCapture quiet;
        other.open();
    }
    other.execute("BEGIN EXCLUSIVE");
    std::vector<platform::Notification> posted;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        db::kDatabaseProblemNotification, [&](const platform::Notification& n) { posted.push_back(n); });
    LogCapture log;

    // The start does not wait for the lock, nor refuse writes for the session: the update waits.
    auto db = folder.start();
    db->setBusyTimeoutForTesting(100);
    EXPECT_TRUE(db->schemaUpdateWaiting());
    EXPECT_FALSE(db->writesRefused().has_value());
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(db->currentSchemaVersion(), latest - 1);

    // A write of the map waits for the update; on the main thread it is refused at once,
    // on another it tries the update again first.
    const Branch topic = makeBranch("Written once the lock goes", 1'600'000'000);
    const auto writeOn = [&](bool worker) {
        std::string failure;
        const auto write = [&] {
            try {
                BranchRepository(*db).upsert(topic);
            } catch (const std::exception& error) {
                failure = error.what();
            }
        };
        if (worker)
            std::thread(write).join();
        else
            write();
        return failure;
    };
    const auto waitsBefore = db->busyWaits();
    EXPECT_NE(writeOn(false).find("database is locked"), std::string::npos);
    EXPECT_EQ(db->busyWaits(), waitsBefore) << "the main thread never waits for the lock";
    EXPECT_NE(writeOn(true).find("database is locked"), std::string::npos);
    EXPECT_GT(db->busyWaits(), waitsBefore);
    EXPECT_TRUE(db->schemaUpdateWaiting());
    EXPECT_EQ(scalar(other, "SELECT COUNT(*) FROM branches"), 0);

    other.execute("COMMIT");
    EXPECT_EQ(writeOn(true), "");
    EXPECT_FALSE(db->schemaUpdateWaiting());
    EXPECT_EQ(db->currentSchemaVersion(), latest);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM branches"), 1);
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.contains("the update of the map's file was made once the lock went"));
}

// The update that waited for another program's lock meets it again when the store goes
// to read the map (the other program still writing, or reading the file as it was being
// made): the read waits for the update instead of reading a file on the old schema as
// holding no map, which would keep the session's changes from ever being saved.
TEST(DatabaseStartup, TheMapIsReadOnlyOnceTheUpdateThatWaitedForALockIsMade) {
    DataFolder folder;
    (void)folder.fileAtVersion(0);  // a file made a moment ago, nothing in it yet
    DatabaseManager other(folder.databaseFile());
    {
        LogCapture quiet;
        other.open();
    }
    // Its write under way: the file can be read, not written.
    other.execute("BEGIN IMMEDIATE");
    other.execute("CREATE TABLE other_program (x INTEGER)");
    LogCapture log;
    auto db = folder.start();
    db->setBusyTimeoutForTesting(20);
    ASSERT_TRUE(db->schemaUpdateWaiting());

    MindmapStore store(*db);
    MindmapStoredMap read;
    std::atomic<bool> readDone{false};
    const auto waitsBefore = db->busyWaits();
    store.runInBackground([&] {
        read = store.readStoredMap(true);
        readDone = true;
    });
    // The lock goes once the store's thread has met it in many tries of the update (each
    // of them some waits of the busy handler), or once the read went on without it.
    while (!readDone && db->busyWaits() < waitsBefore + 60) std::this_thread::yield();
    other.execute("COMMIT");
    store.waitUntilIdle();

    EXPECT_NE(read.status, MindmapStoredMap::Status::failed);
    EXPECT_FALSE(db->schemaUpdateWaiting());
    EXPECT_EQ(db->currentSchemaVersion(), DatabaseMigrations::latestVersion());
    EXPECT_FALSE(db->graphWriteBlock().has_value()) << *db->graphWriteBlock();
}

// Another program holds the file so that it cannot even be read (the `sqlite3` shell
// after `PRAGMA locking_mode=EXCLUSIVE` and a write): the start opens it without waiting
// for the lock and tells that it is locked; once the lock goes, the waiting work (the
// journal mode, the update, the maps' website-data ids) is made off the main thread and
// the lock's end is told.
TEST(DatabaseStartup, AFileAnotherProgramHoldsUnreadableIsOpenedAtOnceAndMadeReadyOnceItLetsGo) {
    DataFolder folder;
    {
        auto earlier = folder.fileAtVersion(DatabaseMigrations::latestVersion());
        earlier->execute("UPDATE maps SET data_store_id = NULL");
    }
    platform::ManualScheduler scheduler;
    platform::Scheduler::setMain(&scheduler);
    std::vector<std::string> told;
    std::vector<platform::ObserverToken> tokens;
    for (const char* name : {kDatabaseLockedNotification, kDatabaseLockReleasedNotification})
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, [&told, name](const platform::Notification&) { told.emplace_back(name); }));
    auto other = std::make_unique<HeldDatabaseLock>(folder.databaseFile());
    ASSERT_TRUE(other->held());
    LogCapture log;

    auto db = folder.start();
    EXPECT_TRUE(db->isOpen());
    EXPECT_LE(db->busyWaits(), 4u) << "the start waited for the lock";
    EXPECT_TRUE(db->schemaUpdateWaiting());
    EXPECT_TRUE(db->journalModeWaiting());
    EXPECT_FALSE(db->writesRefused().has_value()) << "the session is not refused its writes";
    EXPECT_TRUE(db->lockedByAnotherProgram());
    scheduler.runUntilIdle();
    EXPECT_EQ(told, std::vector<std::string>{kDatabaseLockedNotification});

    other.reset();
    bool updated = false;
    std::thread([&] {
        db->waitWhileUnreadable();
        updated = db->updateSchemaIfWaiting();
    }).join();
    EXPECT_TRUE(updated);
    EXPECT_FALSE(db->schemaUpdateWaiting());
    EXPECT_FALSE(db->journalModeWaiting());
    {
        auto mode = db->prepare("PRAGMA journal_mode");
        ASSERT_TRUE(mode.step().isRow());
        EXPECT_EQ(mode.string(0).value_or(""), "wal");
    }
    EXPECT_EQ(scalar(*db, "SELECT COUNT(*) FROM maps WHERE data_store_id IS NULL"), 0);
    EXPECT_FALSE(db->lockedByAnotherProgram());
    scheduler.runUntilIdle();
    EXPECT_EQ(told, (std::vector<std::string>{kDatabaseLockedNotification, kDatabaseLockReleasedNotification}));
    tokens.clear();
    platform::Scheduler::setMain(nullptr);
}
