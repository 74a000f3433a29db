/*
 * Holds one SQLite connection and the rules for using it: opening, running SQL, transactions,
 * waiting for other programs' locks, mending references and an update of the schema put off until
 * a lock goes. `open` publishes the handle in `db_`, and `execute` and `prepare` then fetch it for
 * each call. Two locks divide the work: the recursive `writeLock_` keeps a whole transaction to
 * one thread, and `stateMutex_` guards the handle and the refusal texts for moments only. Where
 * both are held, `writeLock_` is taken first, and no SQL helper may be called under `stateMutex_`,
 * which is not recursive. Writes that need the current schema pass through `requireCurrentSchema`,
 * which first tries the waiting update.
 */
#include "Database/DatabaseManager.h"

#include "Database/DatabaseMigrations.h"
#include "Database/MainThreadSqlAllowance.h"
#include "Database/MindmapStore.h"

#include "Platform/DataFolders.h"
#include "Platform/Log.h"
#include "Platform/NotificationCenter.h"
#include "Platform/Scheduler.h"
#include "Platform/ThreadCheck.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

namespace ombrel::db {

namespace {

/// Set while the thread's statements fail at once on a locked file (`withoutWaitingForLocks`).
thread_local bool tFailWhenLocked = false;

/// The connection as it is now, read under the lock that guards its changes (null when
/// closed).
sqlite3* connectionUnder(std::mutex& stateMutex, sqlite3* const& db) {
    // `db` comes by reference so that the pointer is read after this lock is taken; a parameter by
    // value would be copied in the caller, outside the lock.
    std::lock_guard<std::mutex> guard(stateMutex);
    return db;
}

std::atomic<DatabaseManager*> sharedOverride{nullptr};

// Runs SQL text under the connection's own mutex so the error text is this call's.
int runExec(sqlite3* db, std::string_view sql, std::string& error) {
    // `sqlite3_exec` needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    char* message = nullptr;
    // A connection opened with SQLITE_OPEN_NOMUTEX has no mutex: this gives null, and entering or
    // leaving a null mutex does nothing, so readers take the same path.
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &message);
    sqlite3_mutex_leave(mutex);
    if (rc != SQLITE_OK) {
        error = message ? message : "Unknown error";
    }
    if (message) sqlite3_free(message);
    return rc;
}

/// The database file and its journal files hold the user's browsing: owner only.
/// SQLite gives the journal files it creates the mode of the database file.
void makeOwnerOnly(const std::filesystem::path& path) {
    // Failures are collected in `ec` and passed over: a file whose mode cannot be changed is still
    // opened.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // An empty file is a new database to SQLite; create it with the narrow mode
        // before anything is written to it.
        std::ofstream create(path, std::ios::binary | std::ios::app);
    }
    constexpr auto ownerOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        const std::filesystem::path file = path.string() + suffix;
        if (std::filesystem::exists(file, ec))
            std::filesystem::permissions(file, ownerOnly, std::filesystem::perm_options::replace, ec);
    }
}

// A count for each thread, not a flag, so that allowances can nest: with two alive, ending the
// inner one leaves 1 and SQL stays allowed.
thread_local int mainThreadAllowances = 0;

/// The version a file's schema_version table records, read without changing anything;
/// 0 when there is none.
int recordedSchemaVersion(DatabaseManager& db) {
    // A DatabaseError counts as version 0, the same answer as for a file without the table, so the
    // caller needs one comparison only.
    try {
        return db.currentSchemaVersion();
    } catch (const DatabaseError&) {
        return 0;
    }
}

/// Posts `name` on the default notification center from the main thread.
void postOnMainThread(const char* name) {
    // With no main scheduler the notice is dropped. The lambda keeps the bare pointer, so `name`
    // must outlive the posted call; the callers here pass constants.
    if (auto* main = platform::Scheduler::mainIfAny())
        main->post([name] { platform::NotificationCenter::defaultCenter().post(name); });
}

}  // namespace

MainThreadSqlAllowance::MainThreadSqlAllowance() { ++mainThreadAllowances; }
// A copy has to count as well, since its destructor takes one off; otherwise the count would fall
// below the number of living allowances.
MainThreadSqlAllowance::MainThreadSqlAllowance(const MainThreadSqlAllowance&) { ++mainThreadAllowances; }
MainThreadSqlAllowance::~MainThreadSqlAllowance() { --mainThreadAllowances; }
bool MainThreadSqlAllowance::active() { return mainThreadAllowances > 0; }

// Posts on the calling thread, with no hop to the main thread such as `postOnMainThread` makes.
void postDatabaseProblem(const std::string& title, const std::string& message) {
    platform::NotificationCenter::defaultCenter().post(kDatabaseProblemNotification,
                                                       {{"title", title}, {"message", message}});
}

namespace {
// Every program that links the database writes the map through its store; the
// program's start-up installs it again, explicitly, before the first graph.
const bool kMindmapStoreInstalled = [] {
    MindmapStore::install();
    return true;
}();
}  // namespace

// Leaves `file_` unset, which makes `databasePath` answer with the default path.
DatabaseManager::DatabaseManager() = default;

DatabaseManager::DatabaseManager(std::filesystem::path file, Access access)
    : file_(std::move(file)), access_(access) {}

DatabaseManager::~DatabaseManager() { close(); }

DatabaseManager& DatabaseManager::shared() {
    // The override is looked at on each call, before the static instance is made. It is not owned:
    // whoever sets it must keep it alive, and setting null brings the process-wide instance back.
    if (DatabaseManager* manager = sharedOverride.load()) return *manager;
    // Lives until the process ends; the program never closes the connection itself.
    static DatabaseManager instance;
    return instance;
}

void DatabaseManager::setSharedForTesting(DatabaseManager* manager) { sharedOverride.store(manager); }

std::filesystem::path DatabaseManager::defaultDatabasePath() {
    const auto folder = platform::DataFolders::applicationSupport();
    std::error_code ec;
    // A failure to create the folder is not reported here; it shows when SQLite cannot open the
    // file inside it.
    std::filesystem::create_directories(folder, ec);
    return folder / "ombrel.db";
}

std::filesystem::path DatabaseManager::databasePath() const {
    if (file_) {
        std::error_code ec;
        // A bare file name has no parent folder to create.
        if (file_->has_parent_path()) std::filesystem::create_directories(file_->parent_path(), ec);
        return *file_;
    }
    return defaultDatabasePath();
}

// Does nothing when already open. The write lock is held throughout, so of two threads opening at
// once the second waits and then finds `db_` set.
void DatabaseManager::open() {
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        if (db_) return;
    }
    const auto path = databasePath();
    const bool reader = access_ == Access::readOnlyOneThread;
    // Comes before SQLite opens the file, because the journal files take over its mode.
    if (!reader) makeOwnerOnly(path);
    sqlite3* handle = nullptr;
    // A reader never creates the file, so a missing one makes the open fail. Without SQLite's
    // mutex, a reader's connection must not be used by two threads at the same time.
    const int flags = reader ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX
                             : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails: it carries the error text
        // and must still be closed. It is null when there was no memory for it, and then the code
        // alone gives the text.
        std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
        if (handle) sqlite3_close_v2(handle);
        throw DatabaseError::openFailed(message);
    }
    // Installed before the first SQL, which may already meet a lock. SQLite keeps the raw `this`,
    // so the manager must stay at its address while the connection lives.
    sqlite3_busy_handler(handle, &DatabaseManager::onBusy, this);
    // A write committed tells that another program's lock, if one was met, has gone.
    if (!reader) sqlite3_commit_hook(handle, &DatabaseManager::onCommit, this);
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        db_ = handle;
    }
    if (reader) return;  // the file's journal mode is the writer's to set
    // Settings of the connection alone: they need no lock of the file.
    execute("PRAGMA foreign_keys=ON");
    // `query_only` belongs to the connection and not to the file, so a refusal recorded while
    // closed, or before a reopening, is applied again here.
    if (writesRefused() || schemaUpdateWaiting()) execute("PRAGMA query_only=ON");
    setJournalMode();
    platform::logLine("📦 DatabaseManager: Opened database at " + path.string());
}

// Called by `open` and again by `updateSchemaIfWaiting`. A locked file is no failure here: it sets
// `journalModeWaiting_`, and the caller has to look at that flag, as nothing is thrown.
void DatabaseManager::setJournalMode() {
    sqlite3* handle = connectionUnder(stateMutex_, db_);
    if (!handle) return;
    // The journal mode is part of the file: never switched on a file this connection may
    // not write (opened read-only by the system) or one a newer version wrote.
    try {
        // 0 means writable; SQLite answers 1 for a read-only database and -1 for an unknown name.
        const bool mayWrite = sqlite3_db_readonly(handle, "main") == 0;
        if (mayWrite && recordedSchemaVersion(*this) <= DatabaseMigrations::latestVersion()) {
            auto mode = prepare("PRAGMA journal_mode=WAL");
            // In the write-ahead log a commit is whole once written, without waiting for
            // the disk: a process that is killed loses nothing it committed, and the file
            // stays sound if the machine loses power (the last commits may then go). The
            // wait for the disk took the map's commits past half a second on a busy machine.
            if (mode.step().isRow() && mode.string(0) == "wal") {
                mode.finalize();
                execute("PRAGMA synchronous=NORMAL");
            }
        }
        // Also cleared when the switch was left out, as there is then nothing to wait for.
        journalModeWaiting_.store(false);
    } catch (const DatabaseError& error) {
        if (!lockedOut(error)) throw;
        // Set once the lock goes, with the waiting update of the schema.
        journalModeWaiting_.store(true);
    }
}

// The new manager keeps a raw pointer to the one that reports locks, so it must not outlive it. A
// reader opened from a reader points to the same first manager, so notices and the stop flag stay
// in one place. The pointer is set before `open`, whose busy handler may need it.
std::unique_ptr<DatabaseManager> DatabaseManager::openReader() {
    auto reader = std::make_unique<DatabaseManager>(databasePath(), Access::readOnlyOneThread);
    reader->lockReporter_ = lockReporter_ ? lockReporter_ : this;
    reader->open();
    return reader;
}

bool DatabaseManager::inTransaction() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    // SQLite's autocommit is 0 between BEGIN and its end, and inside an outermost savepoint too. A
    // closed connection gives false.
    return db_ && sqlite3_get_autocommit(db_) == 0;
}

bool DatabaseManager::isOpen() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return db_ != nullptr;
}

void DatabaseManager::close() {
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (db_) {
        // `sqlite3_close_v2` accepts statements that are still alive: the connection is freed when
        // the last of them is finalized. Setting `db_` to null makes a second `close` do nothing.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

// SQLite calls this on the thread that met the lock, with the number of earlier calls for the same
// lock. Returning 1 makes it try again; 0 makes the statement fail as locked. The count of waits
// and the time-out are this connection's own, while notices and the stop flag are the reporter's.
int DatabaseManager::onBusy(void* manager, int attempts) {
    auto* self = static_cast<DatabaseManager*>(manager);
    DatabaseManager& reporter = self->lockReporter_ ? *self->lockReporter_ : *self;
    self->busyWaits_.fetch_add(1);
    if (platform::isMainThread()) reporter.mainThreadLockWaits_.fetch_add(1);
    if (tFailWhenLocked || reporter.stopWaitingForLocks_.load(std::memory_order_relaxed)) {
        reporter.noteLocked();
        return 0;
    }
    // 1, 2, 4 … ms, then 50 ms a wait, until the time-out is spent.
    const int waitMs = attempts < 6 ? 1 << attempts : 50;
    // The sum of the waits asked for so far: 7 ms at attempt 3 (1+2+4), 63 at attempt 6, 113 at
    // attempt 7. With a time-out of 200 ms, attempt 8 (163) still sleeps and attempt 9 (213) gives
    // up, so the limit can be passed by part of one wait.
    const int spentMs = attempts < 6 ? (1 << attempts) - 1 : 63 + (attempts - 6) * 50;
    if (spentMs >= kLockNoticeAfterMs) reporter.noteLocked();
    if (spentMs >= self->busyTimeoutMs_.load(std::memory_order_relaxed)) {
        reporter.noteLocked();
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    return 1;
}

int DatabaseManager::onCommit(void* manager) {
    // Inside SQLite's commit, holding the connection's mutex: no SQL here.
    static_cast<DatabaseManager*>(manager)->noteLockReleased();
    // Any other value would make SQLite turn the commit into a rollback.
    return 0;
}

void DatabaseManager::noteLocked() {
    // The exchange lets one caller alone see the change from false to true, so repeated busy calls
    // log and post once for each locked spell.
    if (lockedByOther_.exchange(true)) return;
    platform::logLine("🔒 DatabaseManager: another program holds the map's file locked; changes wait for it");
    postOnMainThread(kDatabaseLockedNotification);
}

void DatabaseManager::noteLockReleased() {
    // Most commits meet no noted lock and end here, at the cost of one exchange.
    if (!lockedByOther_.exchange(false)) return;
    platform::logLine("🔓 DatabaseManager: the map's file is written again");
    postOnMainThread(kDatabaseLockReleasedNotification);
}

// Ends the waits of this connection and of the readers opened from it, since `onBusy` asks the
// reporter's flag. Nothing here sets it back.
void DatabaseManager::stopWaitingForLocks() { stopWaitingForLocks_.store(true); }

// Returns at once on the main thread, which must not wait. Elsewhere it loops until a read works,
// the connection is closed, waiting is stopped, or the failure is something other than a lock,
// which waiting would not cure.
void DatabaseManager::waitWhileUnreadable() {
    if (platform::isMainThread()) return;
    bool told = false;
    while (isOpen() && !stopWaitingForLocks_.load()) {
        std::string failure;
        try {
            // Each try waits for the lock up to the busy time-out.
            auto probe = prepare("SELECT count(*) FROM sqlite_master");
            const auto step = probe.step();
            if (!step.isError()) return;
            failure = step.message;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure.find("database is locked") == std::string::npos) return;
        if (!told)
            platform::logLine("🔒 DatabaseManager: the map's file cannot be read while another program holds it; "
                              "reading waits for it");
        told = true;
    }
}

// The guard flag, the thread and the allowance are tested in that order, and one miss ends the
// check. Debug builds report each statement found; others log it once.
void DatabaseManager::checkThread(std::string_view sql) {
    if (!mainThreadGuarded_.load(std::memory_order_relaxed) || !platform::isMainThread() ||
        MainThreadSqlAllowance::active())
        return;
    mainThreadStatements_.fetch_add(1);
    const std::string head(sql.substr(0, 60));
    if constexpr (platform::kDebugChecks) {
        std::fprintf(stderr, "SQL on the main thread: %s\n", head.c_str());
        platform::threadCheckFailed("a thread other than the main thread (no SQL runs there)", __FILE__, __LINE__);
    } else {
        std::lock_guard lock(loggedMainThreadSqlMutex_);
        // Statements are told apart by their first 60 characters, so two with the same beginning
        // are logged once. The limit of 64 keeps SQL with changing text from growing the set
        // without end.
        if (loggedMainThreadSql_.size() < 64 && loggedMainThreadSql_.insert(head).second)
            platform::logLine("⚠️ SQL on the main thread: " + head);
    }
}

void DatabaseManager::execute(std::string_view sql) {
    sqlite3* db = connectionUnder(stateMutex_, db_);
    if (!db) throw DatabaseError::notOpen();
    checkThread(sql);
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    std::string error;
    if (runExec(db, sql, error) != SQLITE_OK) throw DatabaseError::executeFailed(error);
}

// Does not take the write lock, so preparing a read need not wait for another thread's
// transaction; the lock is handed to the Statement instead.
Statement DatabaseManager::prepare(std::string_view sql) {
    sqlite3* db = connectionUnder(stateMutex_, db_);
    if (!db) throw DatabaseError::notOpen();
    checkThread(sql);
    sqlite3_stmt* handle = nullptr;
    sqlite3_mutex* mutex = sqlite3_db_mutex(db);
    sqlite3_mutex_enter(mutex);
    const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &handle, nullptr);
    // Copied before the mutex is left, because the next call on the connection replaces the text.
    // SQL that is blank or only a comment gives SQLITE_OK with no handle, and counts as a failure
    // here.
    std::string error = rc == SQLITE_OK && handle ? std::string() : std::string(sqlite3_errmsg(db));
    sqlite3_mutex_leave(mutex);
    if (rc == SQLITE_OK && handle) return Statement(db, handle, &writeLock_);
    if (handle) sqlite3_finalize(handle);
    throw DatabaseError::prepareFailed(error);
}

// Keeps the write lock from BEGIN to the end, since all threads share the connection and another's
// write would otherwise become part of this transaction. It cannot be nested, as SQLite refuses a
// BEGIN inside a transaction; `savepoint` serves there.
void DatabaseManager::transaction(const std::function<void()>& body) {
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    // Stands outside the try: when BEGIN fails there is nothing to roll back.
    execute("BEGIN TRANSACTION");
    try {
        body();
        execute("COMMIT");
    } catch (...) {
        try {
            // SQLite may have rolled back by itself, on a full disk for instance, and then this
            // fails. That error is swallowed so that the first one reaches the caller.
            execute("ROLLBACK");
        } catch (...) {
        }
        try {
            // Throws the first error again just to read its text. Something that is not a
            // std::exception passes through and leaves `shortOfSpace_` as it was.
            throw;
        } catch (const std::exception& error) {
            if (outOfSpace(error)) shortOfSpace_.store(true);
            throw;
        }
    }
    // Reached only after a commit that worked, which shows there is room again.
    shortOfSpace_.store(false);
}

void DatabaseManager::transactionCheckingReferencesAtCommit(const std::function<void()>& body) {
    // Comes before the transaction starts, because the waiting update will not run inside one.
    requireCurrentSchema();
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    // The pragma holds for the open transaction only; SQLite clears it at its end.
    const auto deferred = [&] {
        execute("PRAGMA defer_foreign_keys=ON");
        body();
    };
    // `db_` is read without `stateMutex_` here: `open` and `close` change it only under the write
    // lock, which is held. Inside an outer transaction the references are checked at that
    // transaction's COMMIT, not when the savepoint is released.
    if (isOpen() && sqlite3_get_autocommit(db_) == 0) {
        savepoint("checked_at_commit", deferred);
        return;
    }
    transaction(deferred);
}

// The body may write rows in any order. Before the commit, references still pointing nowhere are
// cleared or their rows removed, so that COMMIT finds none; a row that no rule can mend throws and
// undoes the body's work.
std::vector<DatabaseManager::DanglingReference> DatabaseManager::transactionMendingReferences(
    const std::function<void()>& body, const std::vector<ClearedReference>& clearedInstead) {
    requireCurrentSchema();
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    std::vector<DanglingReference> mended;
    // The pragma holds for the open transaction only; SQLite clears it at its end.
    const auto deferred = [&] {
        execute("PRAGMA defer_foreign_keys=ON");
        body();
        mended = mendDanglingReferences(clearedInstead);
    };
    if (inTransaction())
        savepoint("mending_references", deferred);
    else
        transaction(deferred);
    logMended(mended);
    return mended;
}

std::vector<DatabaseManager::DanglingReference> DatabaseManager::mendStoredReferences(
    const std::vector<ClearedReference>& clearedInstead) {
    requireCurrentSchema();
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    std::vector<DanglingReference> mended;
    // Begins a transaction of its own, so it must not be called inside one.
    transaction([&] {
        execute("PRAGMA defer_foreign_keys=ON");
        mended = mendDanglingReferences(clearedInstead, true);
    });
    logMended(mended);
    return mended;
}

void DatabaseManager::logMended(const std::vector<DanglingReference>& mended) {
    if (mended.empty()) return;
    // With 5 rows mended and 2 of them removed, the line tells of 2 removed and 3 references
    // cleared.
    const auto removed = std::count_if(mended.begin(), mended.end(), [](const auto& row) { return row.removed; });
    platform::logLine("⚠️ DatabaseManager: " + std::to_string(mended.size()) +
                      " rows named rows that are not stored: " + std::to_string(removed) + " removed, " +
                      std::to_string(static_cast<std::int64_t>(mended.size()) - removed) +
                      " references cleared; the rest was written");
}

namespace {

// Table and column names cannot be bound as parameters, so they are quoted into the SQL. A quote
// inside a name is doubled: a"b becomes "a""b".
std::string quotedIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (const char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace

// Must run inside a transaction with deferred checks. Each pass lists the rows that break a
// foreign key, then clears the reference or deletes the row. With `wholeFile`, rows it cannot mend
// are left and logged; without it, the first such row throws.
std::vector<DatabaseManager::DanglingReference> DatabaseManager::mendDanglingReferences(
    const std::vector<ClearedReference>& clearedInstead, bool wholeFile) {
    std::vector<DanglingReference> mended;
    std::set<std::pair<std::string, std::int64_t>> removedRows;
    std::set<std::pair<std::string, std::int64_t>> leftRows;  // whole file: neither action
    // Mending a row names no missing row, so one pass suffices; a second looks again in
    // case a removal's own cascade left one.
    for (int pass = 0; pass < 3; ++pass) {
        int outstanding = 0;
        int highest = 0;
        {
            // The lock ends with this block, because `prepare` below takes it again. `highest` is
            // filled only because the call asks for it.
            std::lock_guard<std::mutex> guard(stateMutex_);
            if (!db_) throw DatabaseError::notOpen();
            sqlite3_db_status(db_, SQLITE_DBSTATUS_DEFERRED_FKS, &outstanding, &highest, 0);
        }
        // The counter holds what this transaction left; rows stored before are found by
        // the check alone.
        if (outstanding == 0 && !wholeFile) return mended;

        struct Violation {
            std::string table;
            std::optional<std::int64_t> rowId;
            std::int64_t foreignKey = 0;
        };
        std::vector<Violation> violations;
        {
            // The list is read to its end and the statement let go before any row is changed, as
            // the changes would disturb a check still running.
            auto check = prepare("SELECT \"table\", rowid, fkid FROM pragma_foreign_key_check");
            while (true) {
                const auto step = check.step();
                if (step.isError()) throw DatabaseError::executeFailed(step.message);
                if (!step.isRow()) break;
                violations.push_back({check.string(0).value_or(""), check.int64(1), check.int64(2).value_or(0)});
            }
        }
        if (violations.empty()) break;

        bool mendedAny = false;
        for (const auto& violation : violations) {
            // Tables made WITHOUT ROWID report no row id, so the row cannot be addressed by the
            // statements below.
            if (!violation.rowId) {
                if (wholeFile) continue;
                throw DatabaseError::executeFailed("A row of " + violation.table + " names a row that is not stored");
            }
            // A row that breaks two keys is listed twice; once deleted for the first, it must not
            // be counted again for the second.
            if (removedRows.count({violation.table, *violation.rowId})) continue;
            if (leftRows.count({violation.table, *violation.rowId})) continue;
            std::string column;
            std::string action;
            {
                // `fkid` of the check is `id` in this list. A key over several columns gives
                // several rows; the first is enough, as SQLite does not check a key that has a
                // NULL in it.
                auto keys = prepare("SELECT \"from\", on_delete FROM pragma_foreign_key_list(?) WHERE id = ?");
                keys.bind(violation.table).bind(static_cast<long long>(violation.foreignKey));
                if (keys.step().isRow()) {
                    column = keys.string(0).value_or("");
                    action = keys.string(1).value_or("");
                }
            }
            // A listed column wins over the key's own rule: with CASCADE declared, the row stays
            // and loses only its reference.
            const bool clearInstead = std::any_of(clearedInstead.begin(), clearedInstead.end(), [&](const auto& ref) {
                return ref.table == violation.table && ref.column == column;
            });
            DanglingReference row{violation.table, column, {}, false};
            {
                bool hasId = false;
                // Asked first because selecting a missing `id` column would fail. The id is read
                // before the row is changed or deleted, so that the caller can still be told which
                // one it was.
                auto columns = prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = 'id'");
                columns.bind(violation.table);
                hasId = columns.step().isRow();
                if (hasId) {
                    auto id = prepare("SELECT id FROM " + quotedIdentifier(violation.table) + " WHERE rowid = ?");
                    id.bind(static_cast<long long>(*violation.rowId));
                    if (id.step().isRow()) row.id = id.string(0).value_or("");
                }
            }
            const std::string table = quotedIdentifier(violation.table);
            if (action == "SET NULL" || (clearInstead && !column.empty())) {
                auto clear = prepare("UPDATE " + table + " SET " + quotedIdentifier(column) + " = NULL WHERE rowid = ?");
                clear.bind(static_cast<long long>(*violation.rowId));
                clear.stepWrite();
            } else if (action == "CASCADE") {
                auto remove = prepare("DELETE FROM " + table + " WHERE rowid = ?");
                remove.bind(static_cast<long long>(*violation.rowId));
                remove.stepWrite();
                row.removed = true;
                removedRows.insert({violation.table, *violation.rowId});
            } else if (wholeFile) {
                leftRows.insert({violation.table, *violation.rowId});
                platform::logLine("⚠️ DatabaseManager: a row of " + violation.table + " names a row that is not stored (" +
                                  column + "), with no rule to mend it: left as it is");
                continue;
            } else {
                throw DatabaseError::executeFailed("A row of " + violation.table + " names a row that is not stored (" +
                                                   column + ")");
            }
            mended.push_back(std::move(row));
            mendedAny = true;
        }
        // Without this, rows left as they are would be found again in each further pass.
        if (!mendedAny) break;  // only rows left as they are
    }
    return mended;
}

// The name goes into the SQL as it stands, so it must be a plain identifier. Outside a transaction
// SQLite starts one with the savepoint, and releasing it commits.
void DatabaseManager::savepoint(std::string_view name, const std::function<void()>& body) {
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    const std::string id(name);
    execute("SAVEPOINT " + id);
    try {
        body();
        execute("RELEASE SAVEPOINT " + id);
    } catch (...) {
        try {
            // ROLLBACK TO undoes the changes but keeps the savepoint open; the RELEASE after it
            // takes it away. Errors of both are swallowed in favour of the body's.
            execute("ROLLBACK TO SAVEPOINT " + id);
        } catch (...) {
        }
        try {
            execute("RELEASE SAVEPOINT " + id);
        } catch (...) {
        }
        throw;
    }
}

std::int64_t DatabaseManager::lastInsertRowId() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    // The value belongs to the connection, not to the thread: another thread's insert replaces it.
    // Keep the write lock from the insert to this call, for instance by staying in a transaction.
    // Closed gives 0.
    return db_ ? static_cast<std::int64_t>(sqlite3_last_insert_rowid(db_)) : 0;
}

std::int64_t DatabaseManager::totalChanges() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    // A running total since the connection was opened, so only the difference of two readings
    // means something, and a reopening starts again at 0.
    return db_ ? static_cast<std::int64_t>(sqlite3_total_changes64(db_)) : 0;
}

int DatabaseManager::currentSchemaVersion() {
    if (!isOpen()) throw DatabaseError::notOpen();
    {
        // Looks for the table first, as preparing a query on a missing one throws. A table without
        // rows still answers MAX with one row, holding NULL, which gives 0 as well.
        auto probe = prepare("SELECT name FROM sqlite_master WHERE type='table' AND name='schema_version'");
        if (!probe.step().isRow()) return 0;
    }
    auto query = prepare("SELECT MAX(version) FROM schema_version");
    if (!query.step().isRow()) return 0;
    return static_cast<int>(query.int64(0).value_or(0));
}

void DatabaseManager::recordMigration(int version) {
    auto statement = prepare("INSERT INTO schema_version (version, applied_at) VALUES (?, datetime('now'))");
    statement.bind(version);
    statement.stepWrite();
}

std::optional<std::string> DatabaseManager::graphLoadFailure() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return graphLoadFailure_;
}

void DatabaseManager::setGraphLoadFailure(std::optional<std::string> reason) {
    std::lock_guard<std::mutex> guard(stateMutex_);
    graphLoadFailure_ = std::move(reason);
}

void DatabaseManager::checkGraphWritable() {
    // Called before the lock is taken, since it takes `stateMutex_` itself. A failed load does not
    // set `query_only`, so this check is what keeps the graph tables from being written then.
    requireCurrentSchema();
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (graphLoadFailure_) {
        throw DatabaseError::executeFailed("The stored map could not be loaded; it is kept as it is and not written over");
    }
    if (writesRefused_) throw DatabaseError::executeFailed(*writesRefused_);
}

void DatabaseManager::refuseWrites(std::string reason) {
    {
        std::lock_guard<std::mutex> guard(stateMutex_);
        writesRefused_ = std::move(reason);
    }
    if (isOpen()) execute("PRAGMA query_only=ON");
}

std::optional<std::string> DatabaseManager::writesRefused() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return writesRefused_;
}

// Tells the reason without throwing or trying an update, so a schema update that is still waiting
// does not show here.
std::optional<std::string> DatabaseManager::graphWriteBlock() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    if (graphLoadFailure_) return graphLoadFailure_;
    return writesRefused_;
}

void DatabaseManager::refuseWritesForFailedSchemaUpdate(const std::string& error) {
    // Running on the old schema would write rows the program no longer reads back the
    // same: keep the file as it is until the update succeeds (at a later start).
    refuseWrites("The database could not be updated: " + error);
    platform::logLine("⚠️ Database initialization failed: " + error);
    postDatabaseProblem("Map could not be updated",
                        "Ombrel could not update the stored map to this version, so changes will not be saved in "
                        "this session. (" + error + ")");
}

void DatabaseManager::waitForLockToUpdateSchema() {
    // From here on `requireCurrentSchema` tries the update before each write that asks it, and
    // `query_only` stops the writes that do not.
    schemaUpdateWaiting_.store(true);
    noteLocked();
    if (isOpen()) execute("PRAGMA query_only=ON");
    platform::logLine("⚠️ DatabaseManager: another program holds the map's file locked; the update of the map's file "
                      "to this version is made once it lets go, and the map is saved from then on");
}

// True means that no update is waiting any more; false that writing must not go on, either because
// the lock is still there or because writes are now refused.
bool DatabaseManager::updateSchemaIfWaiting() {
    if (!schemaUpdateWaiting_.load()) return true;
    // The main thread never waits for another program's lock.
    if (platform::isMainThread()) return false;
    std::lock_guard<std::recursive_mutex> writer(writeLock_);
    if (!schemaUpdateWaiting_.load()) return true;  // made on another thread meanwhile
    // Each migration runs in a transaction of its own.
    if (!isOpen() || inTransaction()) return false;
    try {
        execute("PRAGMA query_only=OFF");
        if (journalModeWaiting_.load()) setJournalMode();
        // `setJournalMode` keeps a lock to itself, so it is turned into an error here, worded so
        // that `lockedOut` below recognises it and the update goes on waiting.
        if (journalModeWaiting_.load())
            throw DatabaseError::executeFailed("database is locked: the journal mode waits for the lock");
        // Another program may have brought the file to a newer schema during the wait. The refusal
        // also turns `query_only` on again.
        if (const int version = currentSchemaVersion(); version > DatabaseMigrations::latestVersion()) {
            schemaUpdateWaiting_.store(false);
            refuseWritesForNewerSchema(version);
            return false;
        }
        DatabaseMigrations::run(*this);
        // Taking the write lock shows the file is writable again, whether or not the
        // update had anything to write.
        execute("BEGIN IMMEDIATE");
        execute("COMMIT");
    } catch (const std::exception& error) {
        try {
            execute("PRAGMA query_only=ON");
        } catch (const std::exception&) {
        }
        // The flag stays set, so the next caller tries again; another error ends the waiting for
        // this run.
        if (lockedOut(error)) return false;
        schemaUpdateWaiting_.store(false);
        refuseWritesForFailedSchemaUpdate(error.what());
        return false;
    }
    // Cleared before the jobs run, so that a job which writes passes `requireCurrentSchema` and
    // does not start the update again.
    schemaUpdateWaiting_.store(false);
    platform::logLine("📦 DatabaseManager: the update of the map's file was made once the lock went; saving resumes");
    std::vector<std::function<void()>> jobs;
    {
        std::lock_guard guard(afterUpdateMutex_);
        // Swapped out so that the jobs run without this mutex, and one of them may queue another.
        jobs.swap(afterUpdate_);
    }
    for (auto& job : jobs) {
        try {
            job();
        } catch (const std::exception& error) {
            platform::logLine(std::string("⚠️ DatabaseManager: start-up work after the lock went failed: ") +
                              error.what());
        }
    }
    // Does nothing when a commit has already reported the lock as gone.
    noteLockReleased();
    return true;
}

void DatabaseManager::afterWaitingSchemaUpdate(std::function<void()> job) {
    {
        std::lock_guard guard(afterUpdateMutex_);
        // Queued before the flag is set: in the other order another thread could finish the update
        // in between, and the job would be left with no update to run it.
        afterUpdate_.push_back(std::move(job));
    }
    if (!schemaUpdateWaiting_.load()) waitForLockToUpdateSchema();
}

void DatabaseManager::refuseWritesForNewerSchema(int version) {
    // A newer version wrote this file: reading it is safe, writing to it is not.
    const std::string reason = "The map was saved by a newer version of Ombrel (schema " + std::to_string(version) +
                               "); it is opened read-only";
    refuseWrites(reason);
    platform::logLine("⚠️ Database initialization: " + reason);
    postDatabaseProblem("Map opened read-only",
                        "Your map was saved by a newer version of Ombrel. It is shown as it is, but changes "
                        "will not be saved until you update Ombrel.");
}

void DatabaseManager::requireCurrentSchema() {
    if (!schemaUpdateWaiting_.load() || updateSchemaIfWaiting()) return;
    if (auto refused = writesRefused()) throw DatabaseError::executeFailed(*refused);
    // The text holds the words `lockedOut` looks for, so callers can tell this passing state from
    // a lasting refusal.
    throw DatabaseError::executeFailed(
        "database is locked: the map's file is updated to this version once another program lets go of it");
}

void DatabaseManager::withoutWaitingForLocks(const std::function<void()>& body) {
    // The former value is put back, not false, so that an inner call ending does not make the rest
    // of an outer one wait. The flag is the thread's, so it holds for readers used in the body
    // too.
    const bool before = tFailWhenLocked;
    tFailWhenLocked = true;
    try {
        body();
    } catch (...) {
        tFailWhenLocked = before;
        throw;
    }
    tFailWhenLocked = before;
}

bool DatabaseManager::lockedOut(const std::exception& error) {
    // The error's text is all there is to go by. "database table is locked", SQLite's words for a
    // conflict inside one connection, does not match.
    return std::string_view(error.what()).find("database is locked") != std::string_view::npos;
}

bool DatabaseManager::outOfSpace(const std::exception& error) {
    // SQLite's texts for SQLITE_FULL and SQLITE_IOERR (a full disk fails a sync or a
    // write of the journal as an I/O error too).
    const std::string_view what(error.what());
    return what.find("database or disk is full") != std::string_view::npos ||
           what.find("disk I/O error") != std::string_view::npos;
}

}  // namespace ombrel::db
