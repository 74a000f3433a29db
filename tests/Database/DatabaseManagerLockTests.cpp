// How the connection meets a file it must not change and a file another process holds,
// and the main-thread guard of the statement layer.

#include "Database/DatabaseManager.h"
#include "Database/DatabaseMigrations.h"
#include "Database/MainThreadSqlAllowance.h"
#include "Database/NavigationHistoryRepository.h"
#include "Platform/NamedThread.h"
#include "Support/LogCapture.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace ombrel::db {
namespace {

using test::LogCapture;
using test::TempDir;

std::string fileBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// A file written by another program through SQLite itself, with a rollback journal.
void writeRollbackJournalFile(const std::filesystem::path& file, int schemaVersion) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
    const std::string sql = "PRAGMA journal_mode=DELETE;"
                            "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, applied_at TEXT);"
                            "INSERT INTO schema_version VALUES (" + std::to_string(schemaVersion) + ", 'then');";
    EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(raw);
}

std::string journalMode(DatabaseManager& db) {
    auto statement = db.prepare("PRAGMA journal_mode");
    EXPECT_TRUE(statement.step().isRow());
    return statement.string(0).value_or("");
}

// Switching to a write-ahead journal rewrites the file's header: never done to a file a
// newer version wrote (it is opened to be read) — only to one this version may write.
TEST(DatabaseManagerFile, TheJournalModeIsSwitchedOnlyOnAFileThisVersionMayWrite) {
    struct Case {
        const char* name;
        int versionOffset;  // from the latest version this program knows
        bool switched;
    };
    const Case cases[] = {
        {"a file of this version", 0, true},
        {"a file of an older version", -1, true},
        {"a file of a newer version", 1, false},
        {"a file several versions newer", 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "ombrel.db";
        writeRollbackJournalFile(file, DatabaseMigrations::latestVersion() + c.versionOffset);
        const std::string before = fileBytes(file);

        DatabaseManager db(file);
        LogCapture quiet;
        db.open();
        EXPECT_EQ(journalMode(db), c.switched ? "wal" : "delete");
        db.close();
        if (!c.switched) {
            EXPECT_EQ(fileBytes(file).substr(0, 100), before.substr(0, 100)) << "the header is unchanged";
        }
    }
}

// Another process holding the file locked is waited for: the write goes in once the
// lock goes, instead of failing at once.
TEST(DatabaseManagerFile, AWriteWaitsForALockAnotherConnectionHolds) {
    TempDir dir;
    const auto file = dir / "ombrel.db";
    DatabaseManager db(file);
    LogCapture quiet;
    db.open();
    db.execute("CREATE TABLE visits (url TEXT)");

    sqlite3* other = nullptr;  // what another process would hold
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    std::string failure = "not run";
    auto writer = platform::startThread("test-writer", [&] {
        try {
            db.execute("INSERT INTO visits VALUES ('https://a.test/')");
            failure.clear();
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    // The write has met the lock and is waiting for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (db.busyWaits() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_GT(db.busyWaits(), 0u);
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    writer.join();
    sqlite3_close(other);

    EXPECT_EQ(failure, "");
    auto count = db.prepare("SELECT COUNT(*) FROM visits");
    ASSERT_TRUE(count.step().isRow());
    EXPECT_EQ(count.int64(0), 1);
}

// SQL on the main thread is a fault once the guard is on, except in the scopes the
// allow-list names; other threads are never checked.
TEST(DatabaseManagerGuard, SqlOnTheMainThreadIsAFaultOutsideTheAllowList) {
    enum class Where { mainThread, mainThreadAllowed, ledgerOnMainThread, worker };
    struct Case {
        const char* name;
        bool guarded;
        Where where;
        bool fault;
    };
    const Case cases[] = {
        {"unguarded, main thread", false, Where::mainThread, false},
        {"guarded, a worker thread", true, Where::worker, false},
        {"guarded, main thread in an allowed scope", true, Where::mainThreadAllowed, false},
        {"guarded, the ledger on the main thread", true, Where::ledgerOnMainThread, true},
        {"guarded, main thread", true, Where::mainThread, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        DatabaseManager db(dir / "ombrel.db");
        {
            LogCapture quiet;
            db.open();
            DatabaseMigrations::run(db);
        }
        db.guardMainThread(c.guarded);
        LogCapture log;
        const auto query = [&] { (void)db.prepare("SELECT COUNT(*) FROM maps").step(); };
        // The ledger's rows are the map store's: the main thread keeps a copy of its own.
        const auto ledgerRead = [&] { (void)NavigationHistoryRepository(db).getCurrentEntryId(1); };
        switch (c.where) {
        case Where::mainThread:
        case Where::ledgerOnMainThread: {
            const std::function<void()> run = c.where == Where::mainThread ? std::function<void()>(query) : ledgerRead;
            const std::string text = c.where == Where::mainThread ? "SELECT COUNT(*) FROM maps" : "SELECT value FROM";
            if (c.fault) {
#ifdef NDEBUG
                run();
                run();
                EXPECT_EQ(db.mainThreadStatements(), 2u);
                EXPECT_EQ(log.count("⚠️ SQL on the main thread: " + text), 1u) << "each statement text is logged once";
#else
                EXPECT_DEATH(run(), "SQL on the main thread: SELECT");
#endif
                continue;
            }
            run();
            break;
        }
        case Where::mainThreadAllowed: {
            MainThreadSqlAllowance allowed;
            query();
            break;
        }
        case Where::worker:
            platform::startThread("test-reader", query).join();
            break;
        }
        EXPECT_EQ(db.mainThreadStatements(), 0u);
        EXPECT_FALSE(log.contains("SQL on the main thread"));
    }
    EXPECT_FALSE(MainThreadSqlAllowance::active()) << "every scope closed";
}

}  // namespace
}  // namespace ombrel::db
