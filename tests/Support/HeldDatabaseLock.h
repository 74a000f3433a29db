#pragma once

// Another program holding a database file locked, as the `sqlite3` shell does after
// `PRAGMA locking_mode=EXCLUSIVE` and a write: no other connection can read or write
// the file until it lets go.

#include <sqlite3.h>

#include <filesystem>
#include <string>

namespace ombrel::test {

class HeldDatabaseLock {
public:
    /// Takes the lock of `file` (created when missing). On a write-ahead file it is taken
    /// only while no other connection has the file open: take it before opening them.
    explicit HeldDatabaseLock(const std::filesystem::path& file) {
        if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK) return;
        held_ = run("PRAGMA locking_mode=EXCLUSIVE") && run("BEGIN EXCLUSIVE") &&
                run("CREATE TABLE IF NOT EXISTS other_program (x INTEGER)") && run("COMMIT");
    }
    ~HeldDatabaseLock() { release(); }
    HeldDatabaseLock(const HeldDatabaseLock&) = delete;
    HeldDatabaseLock& operator=(const HeldDatabaseLock&) = delete;

    /// Whether the lock was taken.
    bool held() const { return held_; }
    /// Lets go of the file (closing the connection, as the shell does when it ends).
    void release() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
        held_ = false;
    }

private:
    bool run(const std::string& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace ombrel::test
