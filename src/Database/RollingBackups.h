#pragma once

#include "Platform/Date.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ombrel::db {

/// Copies of the map's database file kept in "<application support>/backups", one a day,
/// the newest seven: "ombrel-<yyyyMMdd-HHmmss, UTC>.db", each a whole database file of
/// its own. A copy is made with SQLite's online backup from a read-only connection of its
/// own (the program writes on meanwhile) and kept only once `PRAGMA quick_check` finds it
/// sound, so a damaged file never replaces a good copy. The JSON copies of the legacy
/// graph (`DatabaseBackup`) share the folder and are not touched.
///
/// Blocking file work: run it off the main thread (the program runs it on the
/// database's utility worker, "db-cleanup").
class RollingBackups {
public:
    static constexpr std::size_t kKept = 7;
    /// A new copy is due this long after the newest.
    static constexpr double kIntervalSeconds = 24 * 3600;

    struct Backup {
        std::filesystem::path file;
        Date made;
    };

    RollingBackups(std::filesystem::path databaseFile, std::filesystem::path folder);
    /// Over the program's database file and the "backups" folder beside it.
    static RollingBackups standard();

    /// Makes a copy when none is a day old, then keeps the newest `kKept`. The new copy,
    /// or none (not due, or the file could not be copied sound: logged).
    std::optional<Backup> makeIfDue(Date now);
    /// Makes a copy now (kept only when sound), then keeps the newest `kKept`.
    std::optional<Backup> make(Date now);
    /// The copies, newest first.
    std::vector<Backup> list() const;
    /// The newest copy that reads as a sound database now.
    std::optional<Backup> newestSound() const;

    /// Whether the database file at `file` reads as sound (`PRAGMA quick_check`).
    static bool isSound(const std::filesystem::path& file);
    /// The name of a copy made at `made`.
    static std::string nameFor(Date made);

private:
    std::filesystem::path databaseFile_;
    std::filesystem::path folder_;
};

}  // namespace ombrel::db
