#pragma once

#include <filesystem>
#include <future>

namespace ombrel {

/// Where the current data lives and where an earlier, sandboxed build kept it.
struct SandboxMigrationPaths {
    std::filesystem::path applicationSupport;     ///< the current data root
    std::filesystem::path databaseFolder;         ///< the folder of the current database
    std::filesystem::path databaseFile;           ///< the current database file
    std::filesystem::path oldApplicationSupport;  ///< the old container's data root
    std::filesystem::path oldDatabaseFolder;      ///< oldApplicationSupport / application id
    std::filesystem::path oldDatabaseFile;        ///< oldDatabaseFolder / "ombrel.db"

    /// The real locations: the current data root is `Config::applicationSupport()`
    /// (which is also the database folder); the old container is
    /// "~/Library/Containers/<id>/Data/Library/Application Support", which does not
    /// exist on this system, so a real run finds nothing to migrate.
    static SandboxMigrationPaths standard();

    /// Locations for a current data root and an old container's data root.
    static SandboxMigrationPaths make(const std::filesystem::path& applicationSupport,
                                      const std::filesystem::path& oldApplicationSupport);
};

/// The one-time copy of user data out of an old sandbox container. Nothing records
/// that it ran: once the current database exists there is nothing left to do.
class SandboxMigration {
public:
    SandboxMigration() = delete;

    /// False when the current database exists; otherwise true when the old database
    /// exists or is there but protected (permission denied, operation not permitted).
    static bool needsSandboxMigration(const SandboxMigrationPaths& paths = SandboxMigrationPaths::standard());

    /// Copies the old database folder now and the data folders "Ombrel",
    /// "OmbrelCache" and "OmbrelWebArchives" in the background. Returns once the
    /// background copy is queued; the returned future becomes ready when it is done
    /// (callers need not keep it).
    static std::shared_future<void> migrateSandboxData(
        const SandboxMigrationPaths& paths = SandboxMigrationPaths::standard());

    /// A destination data folder with fewer entries than this is replaced by the old one.
    static constexpr int kReplaceBelowEntries = 6;
};

}  // namespace ombrel
