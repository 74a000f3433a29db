/*
 * Copies the live SQLite database into a folder of dated files, checks each copy and keeps the
 * newest few. makeIfDue looks at the age of the newest copy and calls make, which writes under a
 * hidden name, checks the result, renames it and only then removes old copies. The file name is
 * the sole record of when a copy was made: nameFor writes it and madeAt reads it back. list reads
 * the folder anew each time, newest first, and the other methods depend on that order.
 */
#include "Database/RollingBackups.h"

#include "Database/DatabaseManager.h"
#include "Platform/Log.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <memory>

namespace ombrel::db {

namespace fs = std::filesystem;
using platform::logLine;

namespace {

// Changing the prefix or suffix would hide existing copies from list, and so from removal. The
// clean-up in make spells the prefix out again and must change with it.
constexpr const char* kBackupPrefix = "ombrel-";
constexpr const char* kBackupSuffix = ".db";
/// Tries of a copy while another program holds the file locked, half a second apart.
constexpr int kLockedTries = 10;

// Called by unique_ptr for non-null handles only.
struct ConnectionCloser {
    void operator()(sqlite3* handle) const { sqlite3_close_v2(handle); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

Connection openConnection(const fs::path& file, int flags) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(file.c_str(), &handle, flags, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, and it still has to be closed.
        if (handle) sqlite3_close_v2(handle);
        return nullptr;
    }
    // Lets a statement wait up to two seconds for a lock before it reports busy.
    sqlite3_busy_timeout(handle, 2000);
    return Connection(handle);
}

/// The moment a copy's name gives ("ombrel-20270105-093000.db", UTC).
std::optional<Date> madeAt(const std::string& name) {
    const std::string prefix = kBackupPrefix, suffix = kBackupSuffix;
    // The length must be exactly 7 + 15 + 3 = 25. Files with other names are not taken for copies
    // and so are never removed as old ones.
    if (name.size() != prefix.size() + 15 + suffix.size() || name.rfind(prefix, 0) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    const std::string stamp = name.substr(prefix.size(), 15);
    std::tm when{};
    if (std::sscanf(stamp.c_str(), "%4d%2d%2d-%2d%2d%2d", &when.tm_year, &when.tm_mon, &when.tm_mday, &when.tm_hour,
                    &when.tm_min, &when.tm_sec) != 6 ||
        stamp[8] != '-')
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so 2027 and 01 become 127 and 0. timegm
    // reads the fields as UTC, matching gmtime_r in nameFor.
    when.tm_year -= 1900;
    when.tm_mon -= 1;
    return Date::fromUnixSeconds(static_cast<double>(timegm(&when)));
}

}  // namespace

RollingBackups::RollingBackups(fs::path databaseFile, fs::path folder)
    : databaseFile_(std::move(databaseFile)), folder_(std::move(folder)) {}

RollingBackups RollingBackups::standard() {
    const auto file = DatabaseManager::shared().databasePath();
    return RollingBackups(file, file.parent_path() / "backups");
}

std::string RollingBackups::nameFor(Date made) {
    // Fractions of a second are dropped, so two copies made within one second get the same name
    // and the later replaces the earlier.
    const auto seconds = static_cast<std::time_t>(made.unixSeconds());
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    return std::string(kBackupPrefix) + stamp + kBackupSuffix;
}

std::vector<RollingBackups::Backup> RollingBackups::list() const {
    std::vector<Backup> backups;
    std::error_code error;
    // Uses the forms that report through error instead of throwing: a missing folder gives an
    // empty list, and a failed read ends the loop with what was found.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        // A separate error code, so that one entry whose type cannot be read does not end the
        // whole loop.
        std::error_code kind;
        if (!it->is_regular_file(kind)) continue;
        if (const auto made = madeAt(it->path().filename().string())) backups.push_back({it->path(), *made});
    }
    std::sort(backups.begin(), backups.end(), [](const Backup& a, const Backup& b) { return a.made > b.made; });
    return backups;
}

bool RollingBackups::isSound(const fs::path& file) {
    std::error_code error;
    // An empty file has to be refused by hand, because SQLite opens it as a valid database without
    // tables and the check would pass.
    if (!fs::is_regular_file(file, error) || fs::file_size(file, error) == 0) return false;
    const auto connection = openConnection(file, SQLITE_OPEN_READONLY);
    if (!connection) return false;
    sqlite3_stmt* check = nullptr;
    if (sqlite3_prepare_v2(connection.get(), "PRAGMA quick_check", -1, &check, nullptr) != SQLITE_OK) return false;
    bool sound = sqlite3_step(check) == SQLITE_ROW;
    if (sound) {
        // quick_check answers with the single row "ok" or with rows describing problems. The text
        // belongs to the statement, so it is compared before the finalize.
        const auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
        sound = answer && std::string(answer) == "ok";
    }
    sqlite3_finalize(check);
    return sound;
}

std::optional<RollingBackups::Backup> RollingBackups::newestSound() const {
    // Goes from newest to oldest and stops at the first good copy, so older files are opened only
    // when newer ones fail.
    for (const auto& backup : list())
        if (isSound(backup.file)) return backup;
    return std::nullopt;
}

std::optional<RollingBackups::Backup> RollingBackups::makeIfDue(Date now) {
    const auto backups = list();
    // A negative age means the newest copy is dated in the future, for example -3600 after the
    // clock went back an hour. It does not hold back a new copy.
    if (!backups.empty() && now.secondsSince(backups.front().made) < kIntervalSeconds &&
        now.secondsSince(backups.front().made) >= 0)
        return std::nullopt;
    return make(now);
}

std::optional<RollingBackups::Backup> RollingBackups::make(Date now) {
    std::error_code error;
    if (!fs::exists(databaseFile_, error)) return std::nullopt;
    fs::create_directories(folder_, error);
    const fs::path target = folder_ / nameFor(now);
    // The leading dot and the ending keep an unfinished copy out of list. Being in the same
    // folder, it can be renamed into place without copying.
    const fs::path partial = folder_ / ("." + target.filename().string() + ".partial");
    // What a copy cut short by an ended process left.
    for (fs::directory_iterator it(folder_, error), end; !error && it != end; it.increment(error)) {
        const auto name = it->path().filename().string();
        std::error_code ignored;
        if (name.rfind(".ombrel-", 0) == 0 && name.size() > 8 && name.ends_with(".partial"))
            fs::remove(it->path(), ignored);
    }
    error.clear();
    bool copied = false;
    {
        // The braces close both connections before the copy is checked and renamed.
        const auto source = openConnection(databaseFile_, SQLITE_OPEN_READONLY);
        const auto copy = openConnection(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        sqlite3_backup* backup =
            source && copy ? sqlite3_backup_init(copy.get(), "main", source.get(), "main") : nullptr;
        if (backup) {
            // All pages in one step, one read of the write-ahead log's snapshot: the
            // program's writes go on meanwhile, and a copy made a few pages at a time
            // would start again after each of them.
            int rc = SQLITE_BUSY;
            // rc starts as busy so that the first try runs. Ten tries have nine pauses of 500 ms
            // between them, 4.5 seconds in all; any other result ends the loop.
            for (int tries = 0; tries < kLockedTries && (rc == SQLITE_BUSY || rc == SQLITE_LOCKED); ++tries) {
                if (tries > 0) sqlite3_sleep(500);
                rc = sqlite3_backup_step(backup, -1);
            }
            // Finish is called whatever the step gave, since it releases the backup. It also
            // returns OK after a step that was merely busy, so rc must be DONE as well.
            copied = sqlite3_backup_finish(backup) == SQLITE_OK && rc == SQLITE_DONE;
        }
        // The copy is one file: reading it later (checked, or restored) leaves no
        // write-ahead log and index beside it.
        if (copied)
            copied = sqlite3_exec(copy.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (!copied || !isSound(partial)) {
        fs::remove(partial, error);
        logLine("⚠️ RollingBackups: the map's file could not be copied sound; the earlier copies are kept");
        return std::nullopt;
    }
    fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial, error);
        logLine("⚠️ RollingBackups: the copy could not be put in place: " + error.message());
        return std::nullopt;
    }
    logLine("📦 RollingBackups: copied the map's file to " + target.filename().string());
    const auto backups = list();
    // The new copy is already in this list, at the front, so it counts among the kKept. A file
    // that cannot be removed stays listed and is tried again next time.
    for (std::size_t i = kKept; i < backups.size(); ++i) {
        if (fs::remove(backups[i].file, error)) logLine("📦 RollingBackups: removed the old copy " +
                                                       backups[i].file.filename().string());
        // Removing a side file that does not exist is not an error.
        for (const char* suffix : {"-wal", "-shm", "-journal"}) fs::remove(backups[i].file.string() + suffix, error);
    }
    return Backup{target, now};
}

}  // namespace ombrel::db
