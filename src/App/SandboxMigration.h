#pragma once

#include "Platform/SandboxMigrationPaths.h"

#include <filesystem>
#include <future>
#include <string>

namespace ombrel {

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

    /// The start-up's copy (`migrateSandboxData`), then whether the old data is still
    /// missing here (`needsSandboxMigration`): the user is then asked.
    static bool migrateAtStartup(const SandboxMigrationPaths& paths);

    /// The user's retry while the program runs on a fresh database it holds open:
    /// copies the old database folder into the staging folder now (blocking; call it
    /// off the main thread) and marks it to replace the current database at the next
    /// launch. Only `copied` means the copy ran to its end.
    static SandboxCopyResult stageForRelaunch(const SandboxMigrationPaths& paths = SandboxMigrationPaths::standard());

    /// A destination data folder with fewer entries than this is replaced by the old one.
    static constexpr int kReplaceBelowEntries = 6;
};

}  // namespace ombrel
