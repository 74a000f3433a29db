/*
 * Drives DatabaseManager against real SQLite files in temporary folders and checks opening,
 * locking, rollback, error texts and file permissions. Tests that need a ready connection build an
 * OpenDatabase, write through it and read back with countRows; those about opening itself
 * construct the manager by hand. One manager is one connection that several threads may share, so
 * its write lock has to keep one thread's write out of another's open transaction. A reader from
 * openReader is a second connection with its own view of the file.
 */
#include "Database/DatabaseManager.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace ombrel;
using namespace ombrel::db;
using ombrel::test::LogCapture;
using ombrel::test::TempDir;

namespace {

// The folder is declared before the manager because the manager's path is built from it. Members
// are destroyed in reverse, so the manager is gone before its folder is.
struct OpenDatabase {
    TempDir dir;
    DatabaseManager db{dir / "ombrel.db"};
    OpenDatabase() {
        LogCapture quiet;
        db.open();
    }
};

std::int64_t countRows(DatabaseManager& db, const std::string& sql) {
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.step().isRow());
    return statement.int64(0).value_or(-1);
}

}  // namespace

TEST(DatabaseManager, OpensOnceWithWalAndForeignKeys) {
    TempDir dir;
    // The data folder does not exist yet, so opening has to create it before SQLite can create the
    // file.
    DatabaseManager db(dir / "data/ombrel.db");
    LogCapture log;
    db.open();
    EXPECT_TRUE(db.isOpen());
    EXPECT_TRUE(std::filesystem::exists(dir / "data/ombrel.db")) << "the folder and the file are made";
    // Emptied so that a line found afterwards can only come from the second open, which must do
    // nothing on a manager that is already open.
    log.clear();
    db.open();
    EXPECT_TRUE(log.lines().empty());

    auto journal = db.prepare("PRAGMA journal_mode");
    ASSERT_TRUE(journal.step().isRow());
    EXPECT_EQ(journal.string(0), "wal");
    EXPECT_EQ(countRows(db, "PRAGMA foreign_keys"), 1);
}

// The write-ahead journal lets a reader work while a write transaction is open; it then sees the
// last committed state.
TEST(DatabaseManager, ReaderSeesCommittedRowsOnlyAndWritesNothing) {
    OpenDatabase f;
    f.db.execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)");
    LogCapture log;
    auto reader = f.db.openReader();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(countRows(*reader, "SELECT COUNT(*) FROM t"), 1);
    EXPECT_THROW(reader->execute("INSERT INTO t VALUES (2)"), DatabaseError);
    // Row 3 is uncommitted inside the body, so the reader still counts 1. After the commit it
    // counts 2, rows 1 and 3, since the insert of 2 was refused.
    f.db.transaction([&] {
        f.db.execute("INSERT INTO t VALUES (3)");
        EXPECT_TRUE(f.db.inTransaction());
        EXPECT_EQ(countRows(*reader, "SELECT COUNT(*) FROM t"), 1);
    });
    EXPECT_FALSE(f.db.inTransaction());
    EXPECT_EQ(countRows(*reader, "SELECT COUNT(*) FROM t"), 2);

    // A reader never creates the file it reads.
    DatabaseManager missing(f.dir / "missing.db");
    EXPECT_THROW(missing.openReader(), DatabaseError);
    EXPECT_FALSE(std::filesystem::exists(f.dir / "missing.db"));
}

TEST(DatabaseManager, UnopenableFileLeavesManagerClosed) {
    TempDir dir;
    std::filesystem::create_directories(dir / "ombrel.db");  // a folder cannot be opened as a database
    DatabaseManager db(dir / "ombrel.db");
    try {
        db.open();
        FAIL() << "open should fail";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::openFailed);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The detail after the prefix is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Failed to open database: ", 0), 0u);
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_THROW(db.prepare("SELECT 1"), DatabaseError);
    try {
        db.execute("SELECT 1");
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::notOpen);
        EXPECT_STREQ(error.what(), "Database is not open");
    }
    // On a closed manager these two counters answer 0 instead of throwing, unlike the schema
    // version below, which has no value to give without a connection.
    EXPECT_EQ(db.lastInsertRowId(), 0);
    EXPECT_EQ(db.totalChanges(), 0);
    EXPECT_THROW(db.currentSchemaVersion(), DatabaseError);
}

TEST(DatabaseManager, ErrorTextsAreFixed) {
    struct Case {
        DatabaseError error;
        const char* text;
    } cases[] = {
        {DatabaseError::openFailed("x"), "Failed to open database: x"},
        {DatabaseError::executeFailed("x"), "Failed to execute SQL: x"},
        {DatabaseError::prepareFailed("x"), "Failed to prepare statement: x"},
        {DatabaseError::migrationFailed("x"), "Migration failed: x"},
        {DatabaseError::notOpen(), "Database is not open"},
        {DatabaseError::notFound(), "Record not found"},
    };
    // The x shows where the detail is placed; the last two errors take none and have a constant
    // text.
    for (const auto& c : cases) EXPECT_STREQ(c.error.what(), c.text);
}

// Outside a transaction each statement commits by itself, so what ran before the failure stays.
// Row 1 is kept, the insert into the missing table throws and the insert of 3 is not reached.
TEST(DatabaseManager, ExecuteStopsAtTheFailingStatement) {
    OpenDatabase o;
    o.db.execute("CREATE TABLE t (v INTEGER)");
    try {
        o.db.execute("INSERT INTO t VALUES (1); INSERT INTO nowhere VALUES (2); INSERT INTO t VALUES (3)");
        FAIL();
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.code(), DatabaseErrorCode::executeFailed);
        EXPECT_NE(error.message().find("no such table: nowhere"), std::string::npos);
    }
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 1);
    // The sum tells which row was kept: 1 means the first insert, where 3 would mean the last.
    EXPECT_EQ(countRows(o.db, "SELECT SUM(v) FROM t"), 1);
}

// SQLite accepts blank text and hands back no statement at all, so the manager has to turn that
// into an error itself. The third text is a plain syntax error, and both kinds carry the same
// code.
TEST(DatabaseManager, PrepareRefusesEmptyAndBrokenText) {
    OpenDatabase o;
    for (const char* sql : {"", "   ", "SELEC 1"}) {
        try {
            o.db.prepare(sql);
            FAIL() << sql;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error.code(), DatabaseErrorCode::prepareFailed) << sql;
        }
    }
}

// A missing table and an empty one both read as 0, so a new file needs no special case. After
// versions 1 and 2 are recorded the highest, 2, is the answer.
TEST(DatabaseManager, SchemaVersionReadsZeroUntilRowsExist) {
    OpenDatabase o;
    EXPECT_EQ(o.db.currentSchemaVersion(), 0);
    o.db.execute("CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at DATETIME DEFAULT CURRENT_TIMESTAMP)");
    EXPECT_EQ(o.db.currentSchemaVersion(), 0);
    o.db.recordMigration(1);
    o.db.recordMigration(2);
    EXPECT_EQ(o.db.currentSchemaVersion(), 2);
    auto applied = o.db.prepare("SELECT applied_at FROM schema_version WHERE version = 2");
    ASSERT_TRUE(applied.step().isRow());
    // SQLite's own datetime() text: date, a space, the time.
    EXPECT_EQ(applied.string(0)->size(), 19u);
    // In a text such as 2025-01-01 00:00:00 the date fills positions 0 to 9, which puts the space
    // at 10.
    EXPECT_EQ(applied.string(0)->at(10), ' ');
}

// The second insert breaks the UNIQUE rule, so the first, already done in the same transaction,
// must be undone with it.
TEST(DatabaseManager, FailedTransactionLeavesNoTraceAndReleasesTheLock) {
    OpenDatabase o;
    o.db.execute("CREATE TABLE t (v INTEGER UNIQUE)");
    EXPECT_THROW(o.db.transaction([&] {
        o.db.execute("INSERT INTO t VALUES (1)");
        o.db.execute("INSERT INTO t VALUES (1)");
    }),
                 DatabaseError);
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 0);

    // The lock is free for another thread, and a new transaction works.
    std::atomic<bool> locked{false};
    // Asked from a second thread, because a lock its own thread may take again would look free
    // there even if it were still held. The thread that gets the lock also releases it, as a mutex
    // requires.
    std::thread other([&] { locked = o.db.writeLock().try_lock(); if (locked) o.db.writeLock().unlock(); });
    other.join();
    EXPECT_TRUE(locked);
    o.db.transaction([&] { o.db.execute("INSERT INTO t VALUES (2)"); });
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 1);

    // A throwing body that is not a database error rolls back too.
    EXPECT_THROW(o.db.transaction([&] {
        o.db.execute("INSERT INTO t VALUES (3)");
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 1);
}

// Outside a transaction a SAVEPOINT opens one, and rolling back to it does not close it: it must
// also be released. The first call leaves row 1 for the second to collide with.
TEST(DatabaseManager, FailedSavepointLeavesNoOpenTransaction) {
    OpenDatabase o;
    o.db.execute("CREATE TABLE t (v INTEGER UNIQUE)");
    o.db.savepoint("nav_push", [&] { o.db.execute("INSERT INTO t VALUES (1)"); });
    EXPECT_THROW(o.db.savepoint("nav_push", [&] {
        o.db.execute("INSERT INTO t VALUES (2)");
        o.db.execute("INSERT INTO t VALUES (1)");
    }),
                 DatabaseError);
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 1);
    // SQLite refuses BEGIN inside a transaction, so this line would throw if the failed savepoint
    // had left one open.
    EXPECT_NO_THROW(o.db.execute("BEGIN TRANSACTION"));
    o.db.execute("COMMIT");
}

TEST(DatabaseManager, WriteFromAnotherThreadWaitsForTheOpenTransaction) {
    OpenDatabase o;
    o.db.execute("CREATE TABLE t (v INTEGER)");
    std::atomic<bool> otherStarted{false};
    std::atomic<bool> otherDone{false};
    // Declared outside the body because it can be joined only after the transaction ends; joining
    // inside would wait for a thread that is itself waiting for the lock.
    std::thread writer;
    EXPECT_THROW(o.db.transaction([&] {
        o.db.execute("INSERT INTO t VALUES (1)");
        writer = std::thread([&] {
            auto insert = o.db.prepare("INSERT INTO t VALUES (2)");
            // Set after the prepare and just before the write, so once the flag is seen the only
            // step left to the thread is the one that must block.
            otherStarted = true;
            insert.stepWrite();
            otherDone = true;
        });
        // Give the other thread every chance to slip its insert in; it must not.
        while (!otherStarted) std::this_thread::yield();
        // The wait is bounded because the expected result is that nothing happens: a correct run
        // uses up all 2000 turns.
        for (int i = 0; i < 2000 && !otherDone; ++i) std::this_thread::yield();
        EXPECT_FALSE(otherDone.load());
        throw std::runtime_error("roll back");
    }),
                 std::runtime_error);
    writer.join();
    EXPECT_TRUE(otherDone);
    // Only the other thread's row survives: it was not swallowed by the rolled-back transaction.
    EXPECT_EQ(countRows(o.db, "SELECT COUNT(*) FROM t"), 1);
    EXPECT_EQ(countRows(o.db, "SELECT v FROM t"), 2);
}

TEST(DatabaseManager, TotalChangesAndLastInsertRowId) {
    OpenDatabase o;
    o.db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, v INTEGER)");
    const auto before = o.db.totalChanges();
    // The last row id belongs to the connection, not the thread, so insert and read share one hold
    // of the lock. Otherwise another thread's insert could come between them and change the
    // answer.
    o.db.withWriteLock([&] {
        o.db.execute("INSERT INTO t (v) VALUES (7)");
        EXPECT_EQ(o.db.lastInsertRowId(), 1);
    });
    EXPECT_EQ(o.db.totalChanges(), before + 1);
}

// SQLite removes the -wal and -shm files when the last connection closes, so the permissions are
// checked while the manager is still open.
TEST(DatabaseManager, TheFileAndItsJournalsAreReadableByTheOwnerOnly) {
    namespace fs = std::filesystem;
    constexpr auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    struct Case {
        const char* name;
        bool existsBefore;  // an older file, world-readable
    };
    for (const Case c : {Case{"new file", false}, Case{"existing file", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "ombrel.db";
        if (c.existsBefore) {
            {
                // The inner scope ends this manager before the mode is widened, so the second one
                // meets the file as a later start would.
                DatabaseManager first(file);
                LogCapture quiet;
                first.open();
                first.execute("CREATE TABLE t (v INTEGER)");
            }
            fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                      fs::perms::others_read);
        }
        DatabaseManager db(file);
        LogCapture quiet;
        db.open();
        db.execute("CREATE TABLE IF NOT EXISTS t (v INTEGER)");
        db.execute("INSERT INTO t VALUES (1)");  // the write-ahead log and its index exist now
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const fs::path path = file.string() + suffix;
            ASSERT_TRUE(fs::exists(path)) << suffix;
            // The mask keeps the read, write and execute bits of owner, group and others, and
            // drops special bits such as set-user-ID.
            EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, ownerOnly) << suffix;
        }
    }
}
