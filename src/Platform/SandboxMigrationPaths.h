#pragma once

#include <filesystem>

namespace ombrel {

/// Where the current data lives and where an earlier, sandboxed build kept it.
struct SandboxMigrationPaths {
    std::filesystem::path applicationSupport;     ///< the current data root
    std::filesystem::path databaseFolder;         ///< the folder of the current database
    std::filesystem::path databaseFile;           ///< the current database file
    std::filesystem::path oldApplicationSupport;  ///< the old container's data root
    std::filesystem::path oldDatabaseFolder;      ///< oldApplicationSupport / application id
    std::filesystem::path oldDatabaseFile;        ///< oldDatabaseFolder / "ombrel.db"
    /// Where a copy of the old database folder waits, whole, before it takes its
    /// place ("<data root>/.sandbox-migration"; its "state" file says how far it got).
    std::filesystem::path stagingFolder;
    /// Present while the background copy of the data folders has not finished.
    std::filesystem::path dataCopyMarker;

    /// The real locations: the current data root is `Config::applicationSupport()`
    /// (which is also the database folder); the old container is
    /// "~/Library/Containers/<id>/Data/Library/Application Support", which does not
    /// exist on this system, so a real run finds nothing to migrate.
    static SandboxMigrationPaths standard();

    /// Locations for a current data root and an old container's data root.
    static SandboxMigrationPaths make(const std::filesystem::path& applicationSupport,
                                      const std::filesystem::path& oldApplicationSupport);
};

}  // namespace ombrel
