#include "App/SandboxMigration.h"

#include "Platform/DataFolders.h"

#include "Platform/Config.h"
#include "Platform/Log.h"


#include <array>
#include <cerrno>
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

void migrateDatabaseFolder(const SandboxMigrationPaths& paths) {
    std::error_code ec;
    if (!fs::is_directory(paths.oldDatabaseFolder, ec)) return;
    if (!pathExists(paths.databaseFolder)) {
        if (copyFolder(paths.oldDatabaseFolder, paths.databaseFolder, ec))
            platform::logLine("📦 Migrated database directory");
        else
            platform::logLine("📦 Failed to migrate database: " + ec.message());
        return;
    }
    // The database folder is also the data root here, so it usually exists already
    // (caches, models). Bring over what it lacks and never replace what it holds.
    bool copiedAny = false;
    fs::directory_iterator it(paths.oldDatabaseFolder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path target = paths.databaseFolder / it->path().filename();
        if (pathExists(target)) continue;
        std::error_code copyError;
        fs::copy(it->path(), target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, copyError);
        if (copyError) {
            platform::logLine("📦 Failed to migrate database: " + copyError.message());
            return;
        }
        copiedAny = true;
    }
    if (ec)
        platform::logLine("📦 Failed to migrate database: " + ec.message());
    else if (copiedAny)
        platform::logLine("📦 Migrated database directory");
}

void migrateDataFolders(const SandboxMigrationPaths& paths) {
    static constexpr std::array<const char*, 3> kFolders = {"Ombrel", "OmbrelCache", "OmbrelWebArchives"};
    for (const char* name : kFolders) {
        const fs::path source = paths.oldApplicationSupport / name;
        const fs::path destination = paths.applicationSupport / name;
        if (!pathExists(source)) continue;
        if (pathExists(destination)) {
            const int entries = countEntries(destination);
            if (entries >= SandboxMigration::kReplaceBelowEntries) {
                platform::logLine(std::string("📦 Skipping ") + name + " (already has " + std::to_string(entries) +
                                  " items)");
                continue;
            }
            std::error_code ignored;
            fs::remove_all(destination, ignored);
        }
        std::error_code ec;
        if (copyFolder(source, destination, ec))
            platform::logLine(std::string("📦 Background migrated ") + name);
        else
            platform::logLine(std::string("📦 Failed to background migrate ") + name + ": " + ec.message());
    }
    platform::logLine("📦 Background data migration complete");
}

std::shared_future<void> readyFuture() {
    std::promise<void> done;
    done.set_value();
    return done.get_future().share();
}

}  // namespace

SandboxMigrationPaths SandboxMigrationPaths::standard() {
    const fs::path home = platform::DataFolders::home();
    return make(Config::applicationSupport(),
                home / "Library/Containers" / Config::applicationId() / "Data/Library/Application Support");
}

SandboxMigrationPaths SandboxMigrationPaths::make(const fs::path& applicationSupport,
                                                  const fs::path& oldApplicationSupport) {
    SandboxMigrationPaths paths;
    paths.applicationSupport = applicationSupport;
    paths.databaseFolder = applicationSupport;
    paths.databaseFile = applicationSupport / "ombrel.db";
    paths.oldApplicationSupport = oldApplicationSupport;
    paths.oldDatabaseFolder = oldApplicationSupport / Config::applicationId();
    paths.oldDatabaseFile = paths.oldDatabaseFolder / "ombrel.db";
    return paths;
}

bool SandboxMigration::needsSandboxMigration(const SandboxMigrationPaths& paths) {
    if (pathExists(paths.databaseFile)) return false;
    struct stat st{};
    if (::stat(paths.oldDatabaseFile.c_str(), &st) == 0) return true;
    return errno == EACCES || errno == EPERM;
}

std::shared_future<void> SandboxMigration::migrateSandboxData(const SandboxMigrationPaths& paths) {
    if (pathExists(paths.databaseFile)) return readyFuture();
    const int fd = ::open(paths.oldDatabaseFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        if (err == EACCES || err == EPERM)
            platform::logLine("📦 Container access denied (errno " + std::to_string(err) +
                              ") — user needs to grant permission");
        else
            platform::logLine("📦 No sandbox container found — fresh install");
        return readyFuture();
    }
    ::close(fd);
    platform::logLine("📦 Migrating data from sandbox container...");
    migrateDatabaseFolder(paths);

    std::promise<void> done;
    auto future = done.get_future().share();
    std::thread([paths, done = std::move(done)]() mutable {
        migrateDataFolders(paths);
        done.set_value();
    }).detach();
    return future;
}

}  // namespace ombrel
