#pragma once

#include "Database/DatabaseError.h"
#include "Database/Statement.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;

namespace ombrel::db {

/// Posted on the default notification center when the user must be told of a problem
/// with the stored map (a database from a newer version, rows that could not be read,
/// a failed migration); user info {"title": short text, "message": one or two sentences}.
inline constexpr const char* kDatabaseProblemNotification = "DatabaseProblem";
/// Posts `kDatabaseProblemNotification`.
void postDatabaseProblem(const std::string& title, const std::string& message);

/// Posted on the default notification center (on the main thread) when another program
/// holds the map's file locked: a statement failed as busy, or waited for the lock past
/// `DatabaseManager::kLockNoticeAfterMs`. Posted once until the lock goes.
inline constexpr const char* kDatabaseLockedNotification = "DatabaseLockedByAnotherProgram";
/// Posted (on the main thread) after `kDatabaseLockedNotification` once a write of this
/// connection has been committed again: the other program let go.
inline constexpr const char* kDatabaseLockReleasedNotification = "DatabaseLockReleased";

/// The program's one SQLite connection ("ombrel.db" in the application-support
/// folder): opened once in serialized mode with a write-ahead journal and foreign
/// keys on, and kept open for the life of the process.
///
/// Another process holding the file locked is waited for (`kBusyTimeoutMs`) before a
/// statement fails as busy; a failed save is written again by the next one.
///
/// Any thread may use it. `writeLock()` (recursive) keeps multi-statement writes
/// apart: transactions, savepoints, migrations and every single write statement
/// (see `Statement::step`) run under it, so one thread's write never lands inside
/// another thread's transaction. Read the id of an inserted row from a RETURNING
/// clause, or call `lastInsertRowId()` while still holding the lock.
///
/// Who uses the connection:
/// - the map's store (`MindmapStore`, thread "map-store"): every
///   write of topics, subtopics, site nodes, pages, maps and the navigation ledger, in
///   the order the graph and the ledger asked for them;
/// - the main thread: the start-up's opening, migrations and first reads (the maps, the
///   ledger's highest id) only, none of them waiting for another program's lock (the
///   program runs them in `withoutWaitingForLocks`; what the lock refused is made on the
///   map store's thread once it goes); then, in the program, nothing, checked by
///   `guardMainThread`;
/// - the services' serial workers (search, embeddings, the position cache and its
///   migration, backups): their own tables, and reads of the graph's tables.
///
/// What a reader sees: the connection is shared, so a read on any thread sees every
/// write committed on it, and also the uncommitted writes of a transaction another
/// thread has open at that moment (one connection is one transaction). Only the
/// store's writes to the graph's tables go in transactions long enough for that to
/// matter; code that must not see half a save reads under `writeLock()`.
class DatabaseManager {
public:
    /// How `open()` opens the file.
    enum class Access {
        /// Read and write, usable from any thread (SQLite's serialized mode).
        readWrite,
        /// Read only, for one thread at a time: SQLite takes no connection mutex, so
        /// its statements are cheaper to step and read, and every call on the manager
        /// and its statements must come from the thread using it. Opening neither
        /// creates the file nor changes its journal.
        readOnlyOneThread,
    };

    /// A manager whose file is the default location, computed on every `open()`.
    DatabaseManager();
    /// A manager over a file of its own (tools and tests).
    explicit DatabaseManager(std::filesystem::path file, Access access = Access::readWrite);
    ~DatabaseManager();
    DatabaseManager(const DatabaseManager&) = delete;
    DatabaseManager& operator=(const DatabaseManager&) = delete;

    /// The process-wide manager, created on first use and never released.
    static DatabaseManager& shared();
    /// Makes `manager` the process-wide one (tests); nullptr restores the real one.
    static void setSharedForTesting(DatabaseManager* manager);

    /// `<application support>/ombrel.db`; creates the folder (a failure is ignored:
    /// opening then fails).
    static std::filesystem::path defaultDatabasePath();
    /// The file this manager opens.
    std::filesystem::path databasePath() const;

    /// A `readOnlyOneThread` connection of its own to this manager's file, open (a
    /// reader's snapshot never holds writes of a transaction still open here). Throws
    /// `openFailed` when the file cannot be opened.
    std::unique_ptr<DatabaseManager> openReader();
    /// Whether a transaction is open on the connection (false when not open).
    bool inTransaction() const;

    /// Opens the file when not yet open; the file and its journal files are readable by
    /// the owner only (a new file is created so, an existing one is narrowed). Throws `openFailed` (nothing stays open) or
    /// `executeFailed` when a PRAGMA fails (the connection stays open).
    void open();
    bool isOpen() const;

    /// Runs parameterless SQL text, possibly several statements separated by
    /// semicolons, in order. Throws `notOpen` or `executeFailed`.
    void execute(std::string_view sql);

    /// Compiles the first statement of the text. Throws `notOpen` or `prepareFailed`.
    Statement prepare(std::string_view sql);

    /// The recursive lock of every multi-statement write unit.
    std::recursive_mutex& writeLock() { return writeLock_; }

    /// Runs `body` holding the write lock; the lock is released on every path.
    template <typename F>
    auto withWriteLock(F&& body) -> std::invoke_result_t<F&> {
        std::lock_guard<std::recursive_mutex> guard(writeLock_);
        return body();
    }

    /// BEGIN TRANSACTION … COMMIT under the write lock; a failure of the body or the
    /// commit rolls back (the rollback's own failure ignored) and rethrows the first error.
    void transaction(const std::function<void()>& body);
    /// A transaction whose foreign-key checks run at its commit instead of at each
    /// statement: rows may come in any order, but a commit that would leave a row naming
    /// a row that does not exist fails, rolls back and throws (checks stay on). Inside a
    /// transaction already open on this connection the body runs in a savepoint of it,
    /// checked at that transaction's commit.
    void transactionCheckingReferencesAtCommit(const std::function<void()>& body);
    /// A row a transaction left naming a row that is not there, and what was done to it.
    struct DanglingReference {
        std::string table;
        /// The column that named the missing row.
        std::string column;
        /// The row's `id` column as text ("" when the table has none).
        std::string id;
        /// Removed (the reference's ON DELETE CASCADE) rather than cleared (SET NULL).
        bool removed = false;
    };
    /// A reference that is cleared, never removed, when it names a missing row, although
    /// its ON DELETE would remove the row (the column must allow NULL).
    struct ClearedReference {
        std::string table;
        std::string column;
    };

    /// A transaction with foreign keys on that never fails whole for a row naming a
    /// missing one: the checks wait for its end (rows may come in any order), and before
    /// COMMIT every row that still names a missing row is mended as its reference's
    /// ON DELETE would have mended it had the named row been deleted (SET NULL clears the
    /// reference, CASCADE removes the row; `clearedInstead` lists references cleared
    /// instead), the count is logged and the rest commits. A reference with neither
    /// action fails the transaction, which rolls back and rethrows, as any other failure
    /// of the body or the commit. Inside a transaction already open on this connection
    /// the body runs in a savepoint of it, mended the same way. Answers the mended rows.
    /// Looking for the rows costs a pass over every table with a foreign key; it is made
    /// only when a row of this transaction names a missing one.
    std::vector<DanglingReference> transactionMendingReferences(
        const std::function<void()>& body, const std::vector<ClearedReference>& clearedInstead = {});
    /// Mends every row of the file that names a row that is not stored, whichever write
    /// left it (a file written before references were mended, or by hand), by the rules
    /// of `transactionMendingReferences`, in one transaction, and logs the count. A row
    /// whose reference has neither action is left as it is and logged. Costs a pass over
    /// every table with a foreign key: the map's store runs it once at start-up, on its
    /// own thread. Answers the mended rows; throws as a write does (the file locked).
    std::vector<DanglingReference> mendStoredReferences(const std::vector<ClearedReference>& clearedInstead = {});

    /// SAVEPOINT name … RELEASE SAVEPOINT name under the write lock; on failure rolls
    /// back to the savepoint and releases it, then rethrows. `name` is a fixed
    /// identifier chosen by the caller, never outside input.
    void savepoint(std::string_view name, const std::function<void()>& body);

    /// The connection's last inserted row id (0 when not open). Only meaningful while
    /// the caller holds the write lock around the insert and this call.
    std::int64_t lastInsertRowId() const;
    /// Rows changed since the connection opened (0 when not open).
    std::int64_t totalChanges() const;

    /// Highest applied migration version; 0 without a `schema_version` table or rows.
    int currentSchemaVersion();
    /// Inserts the version row of a migration (applied_at = datetime('now')).
    void recordMigration(int version);

    /// Set when the stored map exists but could not be loaded at start-up. While set,
    /// the graph repositories refuse to write, so nothing is saved over the file.
    std::optional<std::string> graphLoadFailure() const;
    void setGraphLoadFailure(std::optional<std::string> reason);
    /// Throws `executeFailed` while a graph load failure or a write refusal is set, and
    /// while the schema's update waits for a lock (`requireCurrentSchema`).
    void checkGraphWritable();

    /// Makes the connection read-only for the rest of its life (the file is from a
    /// newer version, or its schema could not be brought up to date): SQLite refuses
    /// every write, and the graph repositories and saves refuse theirs with `reason`.
    void refuseWrites(std::string reason);
    /// The reason writes are refused, when they are.
    std::optional<std::string> writesRefused() const;
    /// The reason the stored map must not be written: a load failure or a write refusal.
    std::optional<std::string> graphWriteBlock() const;
    /// Refuses writes for the session because a newer version wrote the file (its schema
    /// `version`), and tells the user.
    void refuseWritesForNewerSchema(int version);
    /// Refuses writes for the session because the schema could not be brought up to
    /// date (`error`), and tells the user.
    void refuseWritesForFailedSchemaUpdate(const std::string& error);

    /// The file's schema is older than this build's, and another process held the file
    /// locked when start-up tried to bring it up to date (start-up does not wait for the
    /// lock). Until the update is made SQLite refuses every write of this connection, and
    /// the writes of the map's store and the ledger try the update again first, on the
    /// store's thread (`requireCurrentSchema`), so nothing lands on the old schema and
    /// what they were refused is written once the update is made.
    void waitForLockToUpdateSchema();
    /// Whether the schema's update waits for another process's lock.
    bool schemaUpdateWaiting() const { return schemaUpdateWaiting_.load(); }
    /// Whether the opening left the journal mode to set once the lock goes.
    bool journalModeWaiting() const { return journalModeWaiting_.load(); }
    /// Work the start-up could not do while the file was locked (the maps' website-data
    /// ids), run on the thread that makes the waiting update, right after it; the update
    /// waits for the lock from then on if it did not already.
    void afterWaitingSchemaUpdate(std::function<void()> job);
    /// Blocks the calling thread (never the main one) while another program holds the
    /// file so locked that it cannot be read, trying again each `kBusyTimeoutMs`; returns
    /// at once otherwise, or once `stopWaitingForLocks` was called.
    void waitWhileUnreadable();
    /// From now on no statement waits for another program's lock (the end of the
    /// process: what is refused then cannot be written anyway).
    void stopWaitingForLocks();
    bool stoppedWaitingForLocks() const { return stopWaitingForLocks_.load(); }

    /// Whether another program holds the file locked, as the last statements found it:
    /// set when one failed as busy or waited past `kLockNoticeAfterMs`, cleared once a
    /// write commits (or the waiting update of the schema is made). Each change posts
    /// `kDatabaseLockedNotification` or `kDatabaseLockReleasedNotification`.
    bool lockedByAnotherProgram() const { return lockedByOther_.load(); }
    /// A wait for a lock this long tells the user another program holds the file.
    static constexpr int kLockNoticeAfterMs = 250;
    /// Makes the waiting update of the schema, waiting for the lock (`kBusyTimeoutMs`)
    /// once; never on the main thread, nor inside an open transaction (answers false
    /// there). True when the schema is current. A failure other than the lock refuses
    /// writes for the session, as at start-up.
    bool updateSchemaIfWaiting();
    /// Throws `executeFailed` ("database is locked …") while the schema's update still
    /// waits after one more try (`updateSchemaIfWaiting`), or the reason writes are
    /// refused if that try failed otherwise; returns at once when no update waits.
    void requireCurrentSchema();
    /// Runs `body` with every statement of this thread that finds the file locked failing
    /// at once instead of waiting (the start-up's try of the schema's update).
    void withoutWaitingForLocks(const std::function<void()>& body);
    /// Whether a failure was the file held locked by another connection or process.
    static bool lockedOut(const std::exception& error);
    /// Whether a failure was the disk refusing the write (full, or failing as a full
    /// disk makes it fail): a write worth keeping and trying again once space returns.
    static bool outOfSpace(const std::exception& error);
    /// Whether the last transaction on this connection failed for want of space (set by
    /// the failure, cleared by the next commit that succeeds), whichever thread ran it.
    bool shortOfSpace() const { return shortOfSpace_.load(); }

    /// Closes the connection (tests and tools; the program never closes it).
    void close();

    /// From now on, SQL on the main thread outside a `MainThreadSqlAllowance` is a fault:
    /// debug builds abort, others count it and log each statement text once. The program
    /// turns it on once its start-up has opened and migrated the database.
    void guardMainThread(bool on) { mainThreadGuarded_.store(on); }
    /// Statements prepared or run on the main thread against the guard so far.
    std::uint64_t mainThreadStatements() const { return mainThreadStatements_.load(); }

    /// How long a statement waits for a lock another connection or process holds before
    /// it fails as busy.
    static constexpr int kBusyTimeoutMs = 10000;
    /// Makes statements wait `ms` instead (tests that hold the file locked past it).
    void setBusyTimeoutForTesting(int ms) { busyTimeoutMs_.store(ms); }
    /// Times a statement found the database locked and waited (tests).
    std::uint64_t busyWaits() const { return busyWaits_.load(); }
    /// Times a statement of the main thread found the database locked (it waited for the
    /// lock, or failed at once during the start-up): the window froze meanwhile.
    std::uint64_t mainThreadLockWaits() const { return mainThreadLockWaits_.load(); }

private:
    std::optional<std::filesystem::path> file_;
    Access access_ = Access::readWrite;
    sqlite3* db_ = nullptr;
    mutable std::mutex stateMutex_;  // guards db_ pointer changes and the failure flag
    std::recursive_mutex writeLock_;
    std::optional<std::string> graphLoadFailure_;
    std::optional<std::string> writesRefused_;
    std::atomic<bool> mainThreadGuarded_{false};
    std::atomic<bool> schemaUpdateWaiting_{false};
    std::atomic<bool> shortOfSpace_{false};
    /// The journal mode could not be set at the opening (the file was locked).
    std::atomic<bool> journalModeWaiting_{false};
    std::atomic<bool> lockedByOther_{false};
    std::atomic<bool> stopWaitingForLocks_{false};
    /// A reader's connection reports the locks it meets to the manager it was opened from.
    DatabaseManager* lockReporter_ = nullptr;
    std::mutex afterUpdateMutex_;
    std::vector<std::function<void()>> afterUpdate_;
    std::atomic<std::uint64_t> mainThreadStatements_{0};
    std::atomic<std::uint64_t> busyWaits_{0};
    std::atomic<std::uint64_t> mainThreadLockWaits_{0};
    std::atomic<int> busyTimeoutMs_{kBusyTimeoutMs};
    std::mutex loggedMainThreadSqlMutex_;
    std::set<std::string> loggedMainThreadSql_;  // bounded: the texts logged so far

    void checkThread(std::string_view sql);
    /// The mending of `transactionMendingReferences`, inside its transaction.
    /// `wholeFile`: every row of the file, not only those the open transaction left; a row
    /// with neither action is left and logged instead of failing.
    std::vector<DanglingReference> mendDanglingReferences(const std::vector<ClearedReference>& clearedInstead,
                                                          bool wholeFile = false);
    /// Logs the count of mended rows (none: nothing).
    static void logMended(const std::vector<DanglingReference>& mended);
    static int onBusy(void* manager, int attempts);
    static int onCommit(void* manager);
    void noteLocked();
    void noteLockReleased();
    /// Sets the write-ahead journal (not on a locked file: `journalModeWaiting_` then).
    void setJournalMode();
};

}  // namespace ombrel::db
