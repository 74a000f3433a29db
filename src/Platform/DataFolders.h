#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ombrel::platform {

/// Where the program keeps its files.
/// - application support: `$XDG_DATA_HOME/<application id>/` (database, caches, backups, models)
/// - configuration: `$XDG_CONFIG_HOME/<application id>/` (the defaults store)
/// Both are created owner-only (0700) by `prepareOwnerOnly`, at start.
class DataFolders {
public:
    /// Creates both folders owner-only, and tightens them to owner-only when they
    /// exist looser (other users must not list or read the user's browsing). Returns
    /// false when a folder could not be made or tightened (logged).
    static bool prepareOwnerOnly();

    static std::filesystem::path applicationSupport();
    static std::filesystem::path configuration();
    /// The user's home folder.
    static std::filesystem::path home();
    /// The user's configuration folder, shared by every program: `$XDG_CONFIG_HOME` when
    /// it is an absolute path, else the desktop's default (usually ~/.config).
    static std::filesystem::path userConfigHome();
    /// The user's download folder (the desktop's choice, else ~/Downloads).
    static std::filesystem::path downloads();

    /// Once per profile (a marker, ".owner-only", says it was done): makes what an
    /// earlier version left in both folders owner-only (`tightenToOwnerOnly`), on a
    /// worker of its own ("data-modes") at a lowered priority. Returns at once.
    static void tightenEarlierFilesOnce();
    /// Waits for that pass (tests).
    static void waitForTightening();

    /// Points both folders elsewhere (tests, tools); empty paths restore the defaults.
    static void overrideForTesting(const std::filesystem::path& applicationSupport,
                                   const std::filesystem::path& configuration);
};

/// Makes what the process creates from now on the user's only (the creation mask
/// becomes 077): every file the program and the engine's processes it starts write
/// under the data, cache and configuration folders is 0600, every folder 0700. Called
/// first thing in `main`, before any thread. Files made for the user in folders of the
/// user's (downloads, saved pages, share files) take `usersFileMode()` instead.
void keepNewFilesOwnerOnly();
/// The mode the user's own creation mask gives a new file (0644 under 022).
std::filesystem::perms usersFileMode();
/// Gives `path` the user's own mode: a file made for the user outside our folders.
void giveUsersFileMode(const std::filesystem::path& path);
/// Makes every file under `folder` 0600 and every folder 0700 where it is looser (left
/// by an earlier version); links are not followed. Returns how many were changed.
std::size_t tightenToOwnerOnly(const std::filesystem::path& folder);

/// Who may read a file written by `writeFileAtomically`.
enum class FileReaders {
    /// The user alone (0600): everything under the program's own folders.
    owner,
    /// As the user's creation mask says: a file written into a folder of the user's.
    usersDefault,
};

/// Writes `contents` to `path` atomically, creating the folder: the bytes go to a file
/// with no name in the same folder (linked in under a temporary name and renamed over
/// `path` once whole), so a process ended mid-write leaves nothing behind; where the
/// file system has no unnamed files, to a hidden ".<name>.<hex>.tmp" beside it. Such
/// temporary files of the same name left by an ended process are removed first when
/// writing into a folder of the user's. Throws std::filesystem::filesystem_error on
/// failure.
void writeFileAtomically(const std::filesystem::path& path, std::string_view contents,
                         FileReaders readers = FileReaders::owner);
/// Whether `name` is one of the temporary names `writeFileAtomically` gives a write of `target`.
bool isTemporaryNameOf(std::string_view name, std::string_view target);

/// Reads a whole file; no value when it cannot be read.
std::optional<std::string> readFile(const std::filesystem::path& path);

/// The bytes a file takes on disk (its allocated blocks); 0 when it cannot be read.
std::uintmax_t allocatedFileSize(const std::filesystem::path& path);

}  // namespace ombrel::platform
