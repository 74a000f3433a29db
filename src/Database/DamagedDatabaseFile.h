#pragma once

#include "Platform/Date.h"

#include <filesystem>
#include <optional>
#include <string>

namespace ombrel::db {

/// Posted at start-up when the map's file was found damaged: it was set aside, kept as
/// it was, and a new file takes what is browsed from now on. User info: "keptAs" (the
/// damaged file's new name), and "backup" and "backupMade" (its path, and when it was
/// made, as ISO 8601) when a sound backup could be restored.
inline constexpr const char* kDatabaseDamagedNotification = "DatabaseDamaged";
/// Asked by the user (the message strip's button): restore the backup named in "backup"
/// at the next start, and start again.
inline constexpr const char* kRestoreDatabaseBackupNotification = "RestoreDatabaseBackup";
/// Posted at start-up once a backup the user chose was put in place. User info:
/// "backupMade" (ISO 8601) and "keptAs" (the file used until then, kept).
inline constexpr const char* kDatabaseRestoredNotification = "DatabaseRestored";

/// The map's database file as start-up finds it, and what it does with a damaged one.
/// Blocking file work, at start-up only.
namespace damaged_file {

/// Whether a failure says the file is no sound database (SQLite's "database disk image
/// is malformed", "file is not a database").
bool isDamage(const std::exception& error);

/// Whether the file is shorter than its own header says (cut off by a crash or a full
/// disk): a check of the header alone, at no cost. A file without a header is not, nor
/// one with a journal beside it (SQLite finishes the write it was cut short in).
bool looksTruncated(const std::filesystem::path& file);

/// Moves `file` and its journal files aside, beside it, as "<stem>.<label>-<stamp><ext>";
/// the new path, or none when it could not be moved.
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file, const std::string& label, Date now);

/// Notes that `backup` is to replace the map's file at the next start.
bool markForRestore(const std::filesystem::path& databaseFile, const std::filesystem::path& backup);

struct Restored {
    Date backupMade;
    std::filesystem::path keptAs;
};
/// When a backup was marked and is still sound: the map's file is set aside and the
/// backup copied in its place; the mark goes either way.
std::optional<Restored> restoreMarked(const std::filesystem::path& databaseFile, Date now);

}  // namespace damaged_file

}  // namespace ombrel::db
