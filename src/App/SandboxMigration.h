#pragma once

#include <filesystem>
#include <future>
#include <string>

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

/// What a copy the user asked for came to.
enum class SandboxCopyOutcome {
    copied,         ///< the old database folder is copied and takes its place at the next launch
    accessDenied,   ///< the old data is there but this user may not read it
    nothingToCopy,  ///< there is no old database
    failed,         ///< the copy started but did not finish (`detail` says why)
};
struct SandboxCopyResult {
    SandboxCopyOutcome outcome = SandboxCopyOutcome::nothingToCopy;
    std::string detail;
};

/// The one-time copy of user data out of an old sandbox container. Every copy goes
/// to a side folder first and is moved into place whole, so a copy cut short (the
/// program killed, the disk full) never passes for a finished one: the next launch
/// copies it again and finishes it.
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
    /// First puts in place a copy an earlier run staged (see `stageForRelaunch`) or
    /// left half done, and restarts a background copy an earlier run did not finish.
    static std::shared_future<void> migrateSandboxData(
        const SandboxMigrationPaths& paths = SandboxMigrationPaths::standard());

    /// The user's retry while the program runs on a fresh database it holds open:
    /// copies the old database folder into the staging folder now (blocking; call it
    /// off the main thread) and marks it to replace the current database at the next
    /// launch. Only `copied` means the copy ran to its end.
    static SandboxCopyResult stageForRelaunch(const SandboxMigrationPaths& paths = SandboxMigrationPaths::standard());

    /// A destination data folder with fewer entries than this is replaced by the old one.
    static constexpr int kReplaceBelowEntries = 6;
};

}  // namespace ombrel
