#pragma once

// A SQLite file system over the default one whose writes fail as a full disk's do
// (SQLITE_FULL), on demand: for tests of what the program keeps while the disk is full.

#include <sqlite3.h>

#include <atomic>

namespace ombrel::test {

/// While it lives it is SQLite's default file system, so every database opened meanwhile
/// goes through it; each call is handed to the file system it replaced, except writes
/// while `setFull(true)`, which fail with SQLITE_FULL and change nothing. Make it before
/// the files it is to cover are opened and close them before it goes (it puts the
/// previous default back).
class FullDiskVfs {
public:
    FullDiskVfs();
    ~FullDiskVfs();
    FullDiskVfs(const FullDiskVfs&) = delete;
    FullDiskVfs& operator=(const FullDiskVfs&) = delete;

    void setFull(bool full) { full_.store(full); }
    bool full() const { return full_.load(); }
    /// Writes refused so far.
    int refusedWrites() const { return refused_.load(); }

private:
    struct File;
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags);
    static int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset);
    static sqlite3_file* real(sqlite3_file* file);
    static sqlite3_vfs* realVfs(sqlite3_vfs* vfs);

    sqlite3_vfs* real_ = nullptr;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::atomic<bool> full_{false};
    std::atomic<int> refused_{0};
};

}  // namespace ombrel::test
