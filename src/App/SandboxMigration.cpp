#include "App/SandboxMigration.h"

#include "Platform/DataFolders.h"

#include "Platform/Config.h"
#include "Platform/Log.h"
#include "Platform/NamedThread.h"


#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ombrel {

namespace {

bool pathExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

/// Copies a folder with everything in it; false with the reason in `ec` on failure.
bool copyFolder(const fs::path& from, const fs::path& to, std::error_code& ec) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    return !ec;
}

int countEntries(const fs::path& folder) {
    std::error_code ec;
    int count = 0;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        ++count;
    }
    return count;
}

// ---- The staged database folder ------------------------------------------------------
//
// The state file of the staging folder moves through:
//   "copying install" / "copying replace"  the copy is under way (or was cut short)
//   "install" / "replace"                  the copy is whole and waits to be put in place
// "replace" first takes the current database away (a fresh one a run made while the
// old data could not be read), "install" only fills in what the data root lacks.

constexpr const char* kDatabaseFiles[] = {"ombrel.db", "ombrel.db-wal", "ombrel.db-shm", "ombrel.db-journal"};

fs::path stagedDatabase(const SandboxMigrationPaths& paths) { return paths.stagingFolder / "database"; }

std::string stagingState(const SandboxMigrationPaths& paths) {
    return platform::readFile(paths.stagingFolder / "state").value_or("");
}

void setStagingState(const SandboxMigrationPaths& paths, const std::string& state) {
    platform::writeFileAtomically(paths.stagingFolder / "state", state);
}

void removeStaging(const SandboxMigrationPaths& paths) {
    std::error_code ignored;
    fs::remove_all(paths.stagingFolder, ignored);
}

/// Copies the old database folder into the staging folder, whole or not at all.
bool stageDatabaseFolder(const SandboxMigrationPaths& paths, const std::string& mode, std::error_code& ec) {
    removeStaging(paths);
    fs::create_directories(paths.stagingFolder, ec);
    if (ec) return false;
    try {
        setStagingState(paths, "copying " + mode);
    } catch (const std::exception&) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    if (!copyFolder(paths.oldDatabaseFolder, stagedDatabase(paths), ec)) return false;
    try {
        setStagingState(paths, mode);
    } catch (const std::exception&) {
        ec = std::make_error_code(std::errc::io_error);
        return false;
    }
    return true;
}

/// Moves a whole staged copy into the data root. Never replaces what the data root
/// holds, except the current database files in "replace" mode.
void installStagedDatabase(const SandboxMigrationPaths& paths) {
    std::string state = stagingState(paths);
    std::error_code ec;
    if (state == "replace") {
        for (const char* name : kDatabaseFiles) fs::remove(paths.databaseFolder / name, ec);
        setStagingState(paths, "install");
        state = "install";
    }
    if (state != "install") return;
    fs::create_directories(paths.databaseFolder, ec);
    bool movedAny = false;
    const fs::path staged = stagedDatabase(paths);
    fs::directory_iterator it(staged, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path target = paths.databaseFolder / it->path().filename();
        if (pathExists(target)) continue;
        std::error_code moveError;
        fs::rename(it->path(), target, moveError);
        if (moveError) {
            // Left staged: the next launch goes on from here.
            platform::logLine("📦 Failed to migrate database: " + moveError.message());
            return;
        }
        movedAny = true;
    }
    if (ec) {
        platform::logLine("📦 Failed to migrate database: " + ec.message());
        return;
    }
    removeStaging(paths);
    if (movedAny) platform::logLine("📦 Migrated database directory");
}

/// Whether the old database can be opened for reading; the reason in `err` when not.
bool oldDatabaseReadable(const SandboxMigrationPaths& paths, int& err) {
    const int fd = ::open(paths.oldDatabaseFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    ::close(fd);
    err = 0;
    return true;
}

/// Goes on with a staged copy an earlier run left: one cut short is copied again
/// (when the old data can still be read), a whole one is put in place.
void finishStagedDatabase(const SandboxMigrationPaths& paths) {
    if (!pathExists(paths.stagingFolder)) return;
    const std::string state = stagingState(paths);
    const std::string copying = "copying ";
    if (state.rfind(copying, 0) == 0) {
        const std::string mode = state.substr(copying.size());
        int err = 0;
        if ((mode != "install" && mode != "replace") || !oldDatabaseReadable(paths, err)) return;
        platform::logLine("📦 Finishing an interrupted database migration");
        std::error_code ec;
        if (!stageDatabaseFolder(paths, mode, ec)) {
            platform::logLine("📦 Failed to migrate database: " + ec.message());
            return;
        }
    } else if (state.empty()) {
        removeStaging(paths);
        return;
    }
    installStagedDatabase(paths);
}

void migrateDatabaseFolder(const SandboxMigrationPaths& paths) {
    std::error_code ec;
    if (!fs::is_directory(paths.oldDatabaseFolder, ec)) return;
    if (!stageDatabaseFolder(paths, "install", ec)) {
        platform::logLine("📦 Failed to migrate database: " + ec.message());
        return;
    }
    installStagedDatabase(paths);
}

/// Copies the data folders; each goes to "<name>.migrating" first and replaces its
/// destination only once whole. The marker goes when every folder is done.
void migrateDataFolders(const SandboxMigrationPaths& paths) {
    static constexpr std::array<const char*, 3> kFolders = {"Ombrel", "OmbrelCache", "OmbrelWebArchives"};
    bool allDone = true;
    for (const char* name : kFolders) {
        const fs::path source = paths.oldApplicationSupport / name;
        const fs::path destination = paths.applicationSupport / name;
        const fs::path partial = paths.applicationSupport / (std::string(name) + ".migrating");
        std::error_code ignored;
        fs::remove_all(partial, ignored);  // a copy cut short starts over
        if (!pathExists(source)) continue;
        if (pathExists(destination)) {
            const int entries = countEntries(destination);
            if (entries >= SandboxMigration::kReplaceBelowEntries) {
                platform::logLine(std::string("📦 Skipping ") + name + " (already has " + std::to_string(entries) +
                                  " items)");
                continue;
            }
        }
        std::error_code ec;
        if (copyFolder(source, partial, ec)) {
            fs::remove_all(destination, ec);
            if (!ec) fs::rename(partial, destination, ec);
        }
        if (!ec) {
            platform::logLine(std::string("📦 Background migrated ") + name);
        } else {
            allDone = false;
            fs::remove_all(partial, ignored);
            platform::logLine(std::string("📦 Failed to background migrate ") + name + ": " + ec.message());
        }
    }
    if (allDone) {
        std::error_code ignored;
        fs::remove(paths.dataCopyMarker, ignored);
    }
    platform::logLine("📦 Background data migration complete");
}

/// Notes, before any copying starts, that the data folders are still to be copied.
void noteDataCopyPending(const SandboxMigrationPaths& paths) {
    try {
        std::error_code ignored;
        fs::create_directories(paths.applicationSupport, ignored);
        platform::writeFileAtomically(paths.dataCopyMarker, "");
    } catch (const std::exception& error) {
        platform::logLine(std::string("📦 Failed to note the data migration: ") + error.what());
    }
}

std::shared_future<void> copyDataFoldersInBackground(const SandboxMigrationPaths& paths) {
    std::promise<void> done;
    auto future = done.get_future().share();
    platform::startThread("data-migrate", [paths, done = std::move(done)]() mutable {
        migrateDataFolders(paths);
        done.set_value();
    }).detach();
    return future;
}

std::shared_future<void> readyFuture() {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
}

}  // namespace

bool SandboxMigration::migrateAtStartup(const SandboxMigrationPaths& paths) {
    migrateSandboxData(paths);
    return needsSandboxMigration(paths);
}

bool SandboxMigration::needsSandboxMigration(const SandboxMigrationPaths& paths) {
    if (pathExists(paths.databaseFile)) return false;
    struct stat st{};
    if (::stat(paths.oldDatabaseFile.c_str(), &st) == 0) return true;
    return errno == EACCES || errno == EPERM;
}

std::shared_future<void> SandboxMigration::migrateSandboxData(const SandboxMigrationPaths& paths) {
    finishStagedDatabase(paths);
    if (pathExists(paths.databaseFile)) {
        // A background copy an earlier run did not see through is finished now.
        if (!pathExists(paths.dataCopyMarker)) return readyFuture();
        platform::logLine("📦 Finishing an interrupted data migration");
        return copyDataFoldersInBackground(paths);
    }
    int err = 0;
    if (!oldDatabaseReadable(paths, err)) {
        if (err == EACCES || err == EPERM)
            platform::logLine("📦 Container access denied (errno " + std::to_string(err) +
                              ") — user needs to grant permission");
        else
            platform::logLine("📦 No sandbox container found — fresh install");
        return readyFuture();
    }
    platform::logLine("📦 Migrating data from sandbox container...");
    noteDataCopyPending(paths);
    migrateDatabaseFolder(paths);
    return copyDataFoldersInBackground(paths);
}

SandboxCopyResult SandboxMigration::stageForRelaunch(const SandboxMigrationPaths& paths) {
    int err = 0;
    if (!oldDatabaseReadable(paths, err)) {
        if (err == EACCES || err == EPERM) {
            platform::logLine("📦 Container access denied (errno " + std::to_string(err) +
                              ") — user needs to grant permission");
            return {SandboxCopyOutcome::accessDenied, std::strerror(err)};
        }
        return {SandboxCopyOutcome::nothingToCopy, std::strerror(err)};
    }
    platform::logLine("📦 Copying data from sandbox container for the restart...");
    noteDataCopyPending(paths);
    std::error_code ec;
    if (!stageDatabaseFolder(paths, "replace", ec)) {
        platform::logLine("📦 Failed to migrate database: " + ec.message());
        removeStaging(paths);
        return {ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted
                    ? SandboxCopyOutcome::accessDenied
                    : SandboxCopyOutcome::failed,
                ec.message()};
    }
    return {SandboxCopyOutcome::copied, {}};
}

}  // namespace ombrel
